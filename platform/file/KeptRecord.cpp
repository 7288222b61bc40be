/*
 * Writes and reads the text record of a kept file: the magic line, then one field per line, ending
 * with the path, which runs to the record's final line end. AfxParseKeptRecords splits a group's
 * text at each magic line and parses each piece with AfxParseKeptRecord; one bad piece fails the
 * whole group.
 */
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "KeptRuns.h"

namespace {

constexpr const char kKeptMagic[] = "tavrel kept 1\n";

}  // namespace

std::string AfxFormatKeptRecord(const CKeptFile& file)
{
    char fields[512];
    // The path is appended after these fields rather than formatted here, so the 512-byte buffer
    // never cuts it short.
    std::snprintf(fields, sizeof fields,
                  "kept %s\nbefore %" PRIu64 " %" PRIu64 "\nafter %" PRIu64 " %" PRIu64 "\nlength %" PRIu64 "\nchanged %" PRId64
                  ".%09" PRId64 "\nhash %016" PRIx64 "\noriginal %" PRIu64 "\npath ",
                  file.kept.c_str(), file.before.volume, file.before.file, file.after.volume, file.after.file, file.length,
                  file.stamp.seconds, file.stamp.nanoseconds, file.hash, file.keptLength);
    return kKeptMagic + std::string(fields) + file.path + "\n";
}

bool AfxParseKeptRecord(const std::string& text, CKeptFile& file)
{
    const std::size_t magic = std::strlen(kKeptMagic);
    if (text.size() <= magic || text.compare(0, magic, kKeptMagic) != 0 || text.back() != '\n')
        return false;
    // The width 63 leaves room for the terminator, and the scanset takes only letters, digits and
    // hyphens.
    char kept[64] = {};
    int pathAt = 0;
    std::int64_t seconds = 0, nanoseconds = 0;
    // %n is not counted, so all 10 fields must be read; pathAt stays 0 when the text stops before
    // "path ".
    if (std::sscanf(text.c_str() + magic,
                    "kept %63[A-Za-z0-9-]\nbefore %" SCNu64 " %" SCNu64 "\nafter %" SCNu64 " %" SCNu64 "\nlength %" SCNu64
                    "\nchanged %" SCNd64 ".%" SCNd64 "\nhash %" SCNx64 "\noriginal %" SCNu64 "\npath %n",
                    kept, &file.before.volume, &file.before.file, &file.after.volume, &file.after.file, &file.length, &seconds,
                    &nanoseconds, &file.hash, &file.keptLength, &pathAt) != 10 ||
        pathAt == 0)
        return false;
    file.kept = kept;
    file.stamp = CChangeStamp{file.length, seconds, nanoseconds};
    const std::size_t at = magic + static_cast<std::size_t>(pathAt);
    // The path is all that lies between "path " and the final line end, which the minus one drops.
    file.path = text.substr(at, text.size() - at - 1);
    return !file.path.empty() && file.path.find('\n') == std::string::npos;
}

bool AfxParseKeptRecords(const std::string& text, std::vector<CKeptFile>& files)
{
    files.clear();
    // Each file's record begins with the magic line; no other line can, as each starts with a
    // field's name and a path holds no line break.
    const std::string next = std::string("\n") + kKeptMagic;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t found = text.find(next, at);
        // Ending one past the found line end keeps each record's own line end and starts the next
        // record at its magic line.
        const std::size_t end = found == std::string::npos ? text.size() : found + 1;
        CKeptFile file;
        if (!AfxParseKeptRecord(text.substr(at, end - at), file))
            return false;
        files.push_back(std::move(file));
        at = end;
    }
    // Empty text gives no records and so false.
    return !files.empty();
}
