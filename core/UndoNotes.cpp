#include "UndoNotes.h"

#include "Translation.h"

namespace {

bool Split(const std::string& text, const std::string& before, const std::string& after, std::string& between)
{
    if (text.size() < before.size() + after.size() || text.compare(0, before.size(), before) != 0 ||
        text.compare(text.size() - after.size(), after.size(), after) != 0)
        return false;
    between = text.substr(before.size(), text.size() - before.size() - after.size());
    return true;
}

// The file layer words why a run's originals were not kept in English, which is what it
// counts them by; the user reads them in the language of the rest of the line.
std::string InUsersWords(const std::string& reason)
{
    const std::string limit = std::to_string(kKeptRunLimit), share = std::to_string(kKeptSpacePercent);
    if (reason == "keeping their originals would pass the limit of " + limit + " runs and " + share + "% of the free space")
        return AfxFormat(AfxTr("keeping their originals would pass the limit of %1 runs and %2% of the free space"), {limit, share});
    if (reason == "another program changed them once they were filtered")
        return AfxTr("another program changed them once they were filtered");
    std::string part;
    if (Split(reason, "their originals could not be kept: ", "", part))
        return AfxFormat(AfxTr("their originals could not be kept: %1"), {part});
    if (Split(reason, "the backup folder ", " cannot be used", part))
        return AfxFormat(AfxTr("the backup folder %1 cannot be used"), {part});
    if (reason == "their names hold a line break")
        return AfxTr("their names hold a line break");
    return reason;
}

}  // namespace

std::string NotUndoableNote(const CNotUndoable& files)
{
    if (files.count == 0)
        return {};
    const std::string count = std::to_string(files.count);
    if (files.reasons.size() == 1)
        return AfxFormat(AfxTr("%1 file(s) cannot be undone: %2"), {count, InUsersWords(files.reasons.begin()->first)});
    std::string reasons;
    for (const auto& [reason, many] : files.reasons) {
        // Translators: one of several reasons, %1, and how many files it holds for, %2.
        const std::string one = AfxFormat(AfxTr("%1 (%2)"), {InUsersWords(reason), std::to_string(many)});
        // Translators: the list of reasons so far, %1, and the next one, %2.
        reasons = reasons.empty() ? one : AfxFormat(AfxTr("%1; %2"), {reasons, one});
    }
    return AfxFormat(AfxTr("%1 file(s) cannot be undone: %2"), {count, reasons});
}
