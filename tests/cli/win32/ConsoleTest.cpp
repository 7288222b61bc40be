// tavrel-filter.exe on a real Windows console, as a user at cmd sees it: names beyond the
// console's code page are shown as the characters they are, on standard output and standard
// error alike, where bytes of UTF-8 written as they are would show as other characters. The
// console is this program's own, read back cell by cell from its screen buffer.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunFilter.h"
#include "TestFiles.h"
#include "WindowsProcess.h"
#include "WindowsText.h"

namespace {

// Latin, Greek and Cyrillic letters, of which code page 437 has the first alone.
const std::string kName = "caf\xC3\xA9-\xCE\xA9-\xD0\xB6.bmp";
const std::string kMissing = "ghost-\xC5\x82.bmp";

// The screen buffer's lines, each without the spaces that fill it to the buffer's width, up
// to the last one that holds anything.
std::vector<std::wstring> ScreenLines(HANDLE console)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(console, &info))
        return {L"(the screen buffer cannot be read)"};
    std::vector<std::wstring> lines;
    for (SHORT row = 0; row < info.dwSize.Y; ++row) {
        std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        if (!::ReadConsoleOutputCharacterW(console, line.data(), info.dwSize.X, COORD{0, row}, &read))
            return {L"(a line of the screen buffer cannot be read)"};
        line.resize(read);
        line.erase(line.find_last_not_of(L' ') + 1);
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

}  // namespace

TEST(WindowsConsole, NamesBeyondTheConsolesCodePageShowAsThemselves)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    {
        std::ofstream out(std::filesystem::path(Wide(dir.path(kName))), std::ios::binary);
        // Grey, which the grey palette keeps whole.
        const Bytes image = MakeBmp(BmpShape{.width = 2, .height = 2}, [](std::uint32_t, std::uint32_t) {
            return std::array<std::uint8_t, 3>{90, 90, 90};
        });
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    // A console of this program's own, which the run writes to as to any console.
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole()) << "no console: " << ::GetLastError();
    // The console's code page is not UTF-8, so that bytes of UTF-8 would show as other characters.
    ASSERT_TRUE(::SetConsoleOutputCP(437));
    ASSERT_EQ(::GetConsoleOutputCP(), 437u);
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                         OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    DWORD mode = 0;
    ASSERT_TRUE(::GetConsoleMode(console, &mode)) << "CONOUT$ is no console";
    ASSERT_EQ(ScreenLines(console), std::vector<std::wstring>{}) << "the new console is not empty";

    // Started as cmd starts it: the console for standard output and error.
    std::wstring commandLine = QuotedArgument(Wide(FilterProgram()));
    for (const std::string& arg : {std::string("-v"), std::string("p.act"), kName, kMissing})
        commandLine += L" " + QuotedArgument(Wide(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = console;
    startup.hStdError = console;
    PROCESS_INFORMATION started{};
    const std::wstring folder = Wide(dir.str());
    ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup, &started))
        << ::GetLastError();
    ::CloseHandle(started.hThread);
    ASSERT_EQ(::WaitForSingleObject(started.hProcess, 60000), WAIT_OBJECT_0) << "the run did not end";
    DWORD status = 0;
    ::GetExitCodeProcess(started.hProcess, &status);
    ::CloseHandle(started.hProcess);
    EXPECT_EQ(status, 1u);

    EXPECT_EQ(ScreenLines(console), (std::vector<std::wstring>{
                                        L"palette p.act: 256 colours (768-byte ACT)",
                                        Wide("filtered " + kName + " (replaced): 100% of its pixels matched the palette"),
                                        Wide("tavrel-filter: cannot filter " + kMissing + ": no such file"),
                                        L"1 file(s) successfully filtered, 1 error(s).",
                                    }));
    ::CloseHandle(console);
    ::FreeConsole();
}
