/*
 * Turns a backup record into fixed-width text and back. The formatter pads every field so that
 * only the path changes the text's length; the parser accepts only text that begins with the fixed
 * first line, ends in a newline and has every field.
 */
#include "BackupRecord.h"

#include <cstdio>
#include <cstring>

namespace {

// The first line of every record; text that does not begin with it is refused before any field is
// read.
constexpr const char kRecordMagic[] = "tavrel backup 1\n";

}  // namespace

std::string AfxFormatBackupRecord(bool complete, const CFileIdentity& identity, std::uint64_t length, const CChangeStamp* stamp,
                                  const std::string& path)
{
    // Thirty characters either way: 20 digits, a dot and 9 digits for a stamp, or "writing" padded
    // to 30. Marking a write and recording its stamp therefore rewrite the same length.
    char changed[32];
    if (stamp)
        std::snprintf(changed, sizeof changed, "%020lld.%09lld", static_cast<long long>(stamp->seconds),
                      static_cast<long long>(stamp->nanoseconds));
    else
        std::snprintf(changed, sizeof changed, "%-30s", "writing");
    // With the fixed widths, the fields take 142 characters before the path, which is under 160.
    char fields[160];
    std::snprintf(fields, sizeof fields, "state %s\ndevice %020llu\ninode %020llu\nlength %020llu\nchanged %s\npath ",
                  complete ? "complete" : "copying ", static_cast<unsigned long long>(identity.volume),
                  static_cast<unsigned long long>(identity.file), static_cast<unsigned long long>(length), changed);
    return kRecordMagic + std::string(fields) + path + "\n";
}

bool AfxParseBackupRecord(const std::string& all, CBackupRecord& record)
{
    if (all.compare(0, std::strlen(kRecordMagic), kRecordMagic) != 0 || all.empty() || all.back() != '\n')
        return false;
    char state[16] = {}, changed[40] = {};
    int pathAt = 0;
    unsigned long long device = 0, inode = 0, length = 0;
    // %n sets pathAt only when the whole header matched, so a pathAt of 0 means the text ended
    // early.
    if (std::sscanf(all.c_str() + std::strlen(kRecordMagic),
                    "state %8[a-z ]\ndevice %llu\ninode %llu\nlength %llu\nchanged %30[0-9.a-z ]\npath %n", state, &device,
                    &inode, &length, changed, &pathAt) != 5 ||
        pathAt == 0)
        return false;
    // Any other state, such as "copying " with its padding space, reads as incomplete.
    record.complete = std::string(state) == "complete";
    record.writing = std::string(changed).rfind("writing", 0) == 0;
    record.identity = CFileIdentity{device, inode};
    record.length = length;
    long long seconds = 0, nanoseconds = 0;
    if (!record.writing && std::sscanf(changed, "%lld.%lld", &seconds, &nanoseconds) != 2)
        return false;
    record.stamp = CChangeStamp{length, seconds, nanoseconds};
    const std::size_t at = std::strlen(kRecordMagic) + static_cast<std::size_t>(pathAt);
    record.path = all.substr(at, all.size() - at - 1);
    return !record.path.empty();
}
