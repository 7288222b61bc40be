#pragma once
// A trace written out by hand, read back as the harness reads strace's log.

#include <string>
#include <vector>

#include "StraceLog.h"
#include "TestFiles.h"

inline std::vector<TracedCall> ReadTraceText(const std::string& text)
{
    TempDir dir;
    const std::string path = dir.path("trace.log");
    WriteBytes(path, Bytes(text.begin(), text.end()));
    return ReadStraceLog(path);
}
