#pragma once
// A scenario's folders for the crash-state tests: the root that the harness rebuilds for each
// state (the user's folder and the cache folder in it), and beside it what no state touches (the
// palette, the trace, a name that does not exist for recovery runs).

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CrashStates.h"
#include "RequiredSkip.h"
#include "TestFiles.h"
#include "Tools.h"

// Gives a file what a replacement must carry over: another owner and group, a mode, a user
// attribute and an access ACL with a named user.
inline void GiveAttributes(const std::string& path)
{
    std::string acl;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl += static_cast<char>(value >> (8 * i));
    };
    put(2, 4);
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    };
    entry(0x01, 6, 0xFFFFFFFF);
    entry(0x02, 6, 4321);
    entry(0x04, 4, 0xFFFFFFFF);
    entry(0x10, 6, 0xFFFFFFFF);
    entry(0x20, 0, 0xFFFFFFFF);
    ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0) << path;
    ASSERT_EQ(::setxattr(path.c_str(), "user.note", "kept", 4, 0), 0) << path;
    ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0) << path;
}

// A 24-bit BMP of three pages and more, different in each, so that a torn write shows.
inline Bytes ThreePageBmp(unsigned seed)
{
    return MakeBmp(BmpShape{60, 60}, [seed](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(row * 37 + column * 11 + seed),
                                           static_cast<std::uint8_t>(row * 5 + column * 101 + seed * 3),
                                           static_cast<std::uint8_t>(row * 53 + column * 7)};
    });
}

class CrashFolders {
public:
    CrashFolders()
    {
        ::mkdir(root.c_str(), 0755);
        ::mkdir(user.c_str(), 0755);
        WriteBytes(palette, GreyLevelPalette());
    }

    // The scenario of a run of program over the root, recovered by recovery, with the cache
    // folder in the root (which need not exist).
    CrashScenario Scenario(std::vector<std::string> command, std::vector<std::string> recovery) const
    {
        CrashScenario scenario;
        scenario.root = root;
        scenario.command = command;
        scenario.recovery = std::move(recovery);
        scenario.laterRun = std::move(command);
        scenario.environment = {{"XDG_CACHE_HOME", cache}, {"HOME", home}};
        scenario.userFolders = {user};
        scenario.allowedFolders = {cache, cache + "/tavrel"};
        return scenario;
    }

    // Records the scenario, then checks each of its crash states; adjust may change what is
    // expected of the files.
    CrashCount RecordAndCheck(const CrashScenario& scenario, CrashRecording& recording,
                              const std::function<void(std::vector<ExpectedFile>&)>& adjust = {}) const
    {
        const auto before = FilesUnder(scenario.userFolders);
        const auto attributes = AttributesUnder(scenario.userFolders);
        CrashStateSet states(root);
        recording = RecordRun(scenario, trace);
        const auto after = FilesUnder(scenario.userFolders);
        std::vector<ExpectedFile> expected = ExpectFilteredOrOriginal(before, after, attributes);
        if (adjust)
            adjust(expected);
        return states.CheckAll(recording, scenario, expected);
    }

    TempDir dir;
    std::string root = dir.path("root");
    std::string user = root + "/photos";
    std::string cache = root + "/cache";
    std::string home = dir.path("home");
    std::string palette = dir.path("grey.act");
    std::string trace = dir.path("trace.log");
    std::string absent = dir.path("absent/none.bmp");  // Recovery runs get only this name.
};

// strace records the runs; root gives the files another owner, which replacements must keep.
#define REQUIRE_CRASH_TOOLS()                                                                     \
    do {                                                                                          \
        if (const std::string missing = FirstMissingTool({"strace"}); !missing.empty())           \
            SKIP_WHERE_NOT_ALLOWED(missing);                                                      \
        if (::geteuid() != 0)                                                                     \
            SKIP_WHERE_NOT_ALLOWED("the files are given another owner, which needs root");        \
    } while (false)
