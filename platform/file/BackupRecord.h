#pragma once
// The record beside each in-place backup: what file the backup holds and how far the rewrite
// got. The same text on every system; each field has a fixed width, so that a record is
// always rewritten whole, in one write of the same length. For this library's own use.

#include <cstdint>
#include <string>

#include "FileStatus.h"

constexpr const char kBackupRecordSuffix[] = ".record";
// A record being written, before it takes its name.
constexpr const char kBackupDraftSuffix[] = ".draft";

struct CBackupRecord {
    bool complete = false;  // The backup is whole; "copying" until then.
    bool writing = false;   // A write to the original is under way: its change time is unknown.
    CFileIdentity identity;
    std::uint64_t length = 0;
    CChangeStamp stamp;     // The original's change time after the last write, unless writing.
    std::string path;       // The original's full path.
};

// The record's text; stamp is null while a write is under way.
std::string AfxFormatBackupRecord(bool complete, const CFileIdentity& identity, std::uint64_t length, const CChangeStamp* stamp,
                                  const std::string& path);
// Reads a record's text; false for anything that is not a whole record.
bool AfxParseBackupRecord(const std::string& text, CBackupRecord& record);
