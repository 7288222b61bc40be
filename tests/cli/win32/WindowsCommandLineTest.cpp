// The command line on Windows: names with any character come through it and back out as
// they were given, and Windows' own refusals (the read-only attribute, a file another program
// holds, a folder) and a second name of one file are told as on every system; the copies'
// folder reached through a reparse point, a link of a copy's name, and a hidden file of
// another owner's named as a killed run's.

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Processes.h"
#include "RequiredSkip.h"
#include "RunFilter.h"
#include "TestFiles.h"
#include "TreeState.h"
#include "WindowsText.h"

namespace {

const BmpShape kShape{.width = 3, .height = 2, .trailing = 1};

Bytes Image()
{
    return MakeBmp(kShape, [](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(40 * column + 7), 255, static_cast<std::uint8_t>(90 + row)};
    });
}

Bytes FilteredOnce()
{
    return FilteredBmp(Image(), kShape, GreyLevelPalette());
}

// The C runtime's narrow calls take names in the process's code page, so files of names
// beyond it are written and read through the wide calls.
void WriteWide(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(std::filesystem::path(Wide(path)), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadWide(const std::string& path)
{
    std::ifstream in(std::filesystem::path(Wide(path)), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsReparsePoint(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Whether a symbolic link to a file was made at path, and the system shows it as the reparse
// point it is.
bool MakeSymbolicLink(const std::string& path, const std::string& target)
{
    return ::CreateSymbolicLinkW(Wide(path).c_str(), Wide(target).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
           IsReparsePoint(path);
}

// Whether a junction (a mount point) to the folder target, a full path, was made at path: any
// user may make one on NTFS.
bool MakeJunction(const std::string& path, const std::string& target)
{
    if (!::CreateDirectoryW(Wide(path).c_str(), nullptr))
        return false;
    const HANDLE folder = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    // The mount point's data: the name the system substitutes, then the one it shows.
    const std::wstring substitute = L"\\??\\" + Wide(target), shown = Wide(target);
    struct {
        DWORD tag;
        WORD length;
        WORD reserved;
        WORD substituteOffset, substituteLength, shownOffset, shownLength;
        wchar_t names[1024];
    } data {};
    data.tag = IO_REPARSE_TAG_MOUNT_POINT;
    data.substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    data.shownOffset = static_cast<WORD>(data.substituteLength + sizeof(wchar_t));
    data.shownLength = static_cast<WORD>(shown.size() * sizeof(wchar_t));
    substitute.copy(data.names, substitute.size());
    shown.copy(data.names + substitute.size() + 1, shown.size());
    data.length = static_cast<WORD>(4 * sizeof(WORD) + data.shownOffset + data.shownLength + sizeof(wchar_t));
    DWORD returned = 0;
    const BOOL made = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &data, 8 + data.length, nullptr, 0, &returned, nullptr);
    const DWORD failure = ::GetLastError();
    ::CloseHandle(folder);
    ::SetLastError(failure);
    return made && IsReparsePoint(path);
}

// The file id that a hidden file of a rewrite of path carries in its name.
std::string FileIdOf(const std::string& path)
{
    const HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info {};
    const bool known = file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    return known ? std::to_string((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow) : std::string();
}

// The owner of the file at path as the system tells it, as SID text.
std::string OwnerOf(const std::string& path)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                                &descriptor) != ERROR_SUCCESS)
        return std::string();
    wchar_t* text = nullptr;
    std::string sid;
    if (owner && ::ConvertSidToStringSidW(owner, &text)) {
        sid = Utf8(text);
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return sid;
}

// Gives the file at path the owner of SID text sid; whether the system now tells that owner.
bool GiveOwner(const std::string& path, const std::string& sid)
{
    PSID owner = nullptr;
    if (!::ConvertStringSidToSidW(Wide(sid).c_str(), &owner))
        return false;
    std::wstring name = Wide(path);
    const DWORD set = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr, nullptr);
    ::LocalFree(owner);
    return set == ERROR_SUCCESS && OwnerOf(path) == sid;
}

}  // namespace

TEST(WindowsCommandLine, TheCopiesFolderIsReachedThroughAJunctionOnce)
{
    TempDir dir;
    for (const char* folder : {"images", "real"})
        std::filesystem::create_directory(dir.path(folder));
    const std::string images = dir.path("images/");
    WriteBytes(images + "p.act", GreyLevelPalette());
    WriteBytes(images + "a.bmp", Image());
    if (!MakeJunction(dir.path("link"), dir.path("real"))) {
        SKIP_UNDER_WINE("makes no junction (FSCTL_SET_REPARSE_POINT) in this prefix");
        FAIL() << "no junction could be made: error " << ::GetLastError();
    }
    // The folder's name leads through the junction once, as the run starts.
    const Outcome through = RunFilter({"-v", "-o", "..\\link", "p.act", "a.bmp"}, images);
    EXPECT_EQ(through.status, 0) << through.err;
    EXPECT_EQ(through.out, "palette p.act: 256 colours (768-byte ACT)\n"
                           "filtered a.bmp to ..\\link\\a.bmp (new): 0% of its pixels matched the palette\n"
                           "1 file(s) successfully filtered, 0 error(s).\n");
    EXPECT_EQ(ReadBytes(dir.path("real/a.bmp")), FilteredOnce());
}

TEST(WindowsCommandLine, ASymbolicLinkOfTheCopysNameIsRefusedAndNothingIsWrittenThroughIt)
{
    TempDir dir;
    for (const char* folder : {"images", "out"})
        std::filesystem::create_directory(dir.path(folder));
    const std::string images = dir.path("images/");
    WriteBytes(images + "p.act", GreyLevelPalette());
    WriteBytes(images + "b.bmp", Image());
    const Bytes secret(100, 0x5A);
    WriteBytes(dir.path("secret.bin"), secret);
    if (!MakeSymbolicLink(dir.path("out/b.bmp"), dir.path("secret.bin"))) {
        SKIP_UNDER_WINE("makes no symbolic link that it shows as a reparse point in this prefix");
        SKIP_WHERE_NOT_ALLOWED("this user may not make symbolic links (no developer mode, no privilege)");
    }
    // A link of the copy's name is nothing to write through, in the dry run as in the run.
    const std::string refusal = "tavrel-filter: cannot filter b.bmp: ..\\out\\b.bmp: a symbolic link\n";
    for (const char* option : {"-n", "-v"}) {
        SCOPED_TRACE(option);
        const Outcome outcome = RunFilter({option, "-o", "..\\out", "p.act", "b.bmp"}, images);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, refusal);
        EXPECT_EQ(ReadBytes(dir.path("secret.bin")), secret) << "the copy went through the link";
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path("out")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"b.bmp"});
}

TEST(WindowsCommandLine, AHiddenFileOfAnotherOwnerNamedAsAKilledRunsIsKeptAndNotTold)
{
    TempDir dir;
    const std::string images = dir.path("images/");
    std::filesystem::create_directory(images);
    WriteBytes(images + "p.act", GreyLevelPalette());
    WriteBytes(images + "a.bmp", Image());
    const std::string prefix = ".a.bmp.tavrel-" + FileIdOf(images + "a.bmp") + "-";
    WriteBytes(images + prefix + "Ours00", Bytes(10, 1));
    WriteBytes(images + prefix + "Other0", Bytes(10, 2));
    // Another owner: the built-in Users group stands for a user other than the one running.
    if (!GiveOwner(images + prefix + "Other0", "S-1-5-32-545")) {
        SKIP_UNDER_WINE("gives a file no other owner than the user's in this prefix");
        SKIP_WHERE_NOT_ALLOWED("this user may not give a file another owner (no SeRestorePrivilege)");
    }
    const Outcome outcome = RunFilter({"p.act", "a.bmp"}, images);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "") << "another owner's file was told of";
    EXPECT_EQ(outcome.out, "1 file(s) successfully filtered, 0 error(s).\n");
    EXPECT_EQ(ReadBytes(images + "a.bmp"), FilteredOnce());
    EXPECT_FALSE(std::filesystem::exists(images + prefix + "Ours00")) << "the run's own leftover was kept";
    EXPECT_EQ(ReadBytes(images + prefix + "Other0"), Bytes(10, 2)) << "another owner's file was touched";
}

TEST(WindowsCommandLine, NamesWithAnyCharacterComeThroughAndAreToldAsGiven)
{
    TempDir dir;
    // Latin, CJK, a character beyond the 16-bit range, and what a command line must quote.
    const std::string names[] = {"\xC3\xBC" "ber-caf\xC3\xA9.bmp", "\xE6\xBC\xA2\xE5\xAD\x97.bmp",
                                 "\xF0\x9F\x8E\xA8 with space.bmp", "it's (100%) odd.bmp"};
    const std::string palette = "palette-\xC3\xB1.act";
    WriteWide(dir.path(palette), GreyLevelPalette());
    std::vector<std::string> args = {"-v", palette};
    std::string out = "palette " + palette + ": 256 colours (768-byte ACT)\n";
    for (const std::string& name : names) {
        WriteWide(dir.path(name), Image());
        args.push_back(name);
        out += "filtered " + name + " (replaced): 0% of its pixels matched the palette\n";
    }
    args.push_back("\xC3\xB1-missing.bmp");
    const Outcome outcome = RunFilter(args, dir.str());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, out + "4 file(s) successfully filtered, 1 error(s).\n");
    EXPECT_EQ(outcome.err, "tavrel-filter: cannot filter \xC3\xB1-missing.bmp: no such file\n");
    for (const std::string& name : names)
        EXPECT_EQ(ReadWide(dir.path(name)), FilteredOnce()) << name;
}

TEST(WindowsCommandLine, WindowsRefusalsAndASecondNameAreToldAsOnEverySystem)
{
    TempDir dir;
    // The backups of in-place rewrites go to %LOCALAPPDATA%\Tavrel, here inside the folder.
    std::filesystem::create_directory(dir.path("images"));
    std::filesystem::create_directory(dir.path("home"));
    const Limits limits{{{"LOCALAPPDATA", dir.path("home")}}};
    const std::string images = dir.path("images/");
    WriteBytes(images + "p.act", GreyLevelPalette());
    for (const char* name : {"a.bmp", "h1.bmp", "ro.bmp", "locked.bmp"})
        WriteBytes(images + name, Image());
    ASSERT_TRUE(::CreateHardLinkW(Wide(images + "h2.bmp").c_str(), Wide(images + "h1.bmp").c_str(), nullptr));
    ASSERT_TRUE(::SetFileAttributesW(Wide(images + "ro.bmp").c_str(), FILE_ATTRIBUTE_READONLY));
    std::filesystem::create_directory(images + "folder.bmp");
    std::optional<LockingProcess> holder;
    holder.emplace(images + "locked.bmp");
    ASSERT_TRUE(holder->locked());

    const std::vector<std::string> files = {"p.act", "a.bmp", "h1.bmp", "h2.bmp", "ro.bmp", "locked.bmp", "folder.bmp", "missing.bmp"};
    const std::string errors = "tavrel-filter: cannot filter ro.bmp: read-only\n"
                               "tavrel-filter: cannot filter locked.bmp: locked by another process\n"
                               "tavrel-filter: cannot filter folder.bmp: a folder\n"
                               "tavrel-filter: cannot filter missing.bmp: no such file\n";
    // The dry run first, then the run it foretells.
    const std::pair<const char*, std::string> runs[] = {
        {"-n", "would filter a.bmp (replaced)" + std::string(kKeepNoneUndo) + "\n"
               "would filter h1.bmp (in place)" + kKeepNoneUndo + "\n"
               "would skip h2.bmp: the same file as h1.bmp\n"
               "2 file(s) would be filtered, 4 error(s).\n"},
        {"-v", "palette p.act: 256 colours (768-byte ACT)\n"
               "filtered a.bmp (replaced): 0% of its pixels matched the palette\n"
               "filtered h1.bmp (in place): 0% of its pixels matched the palette\n"
               "skipped h2.bmp: already filtered as h1.bmp\n"
               "2 file(s) successfully filtered, 4 error(s).\n"},
    };
    for (const auto& [option, out] : runs) {
        SCOPED_TRACE(option);
        std::vector<std::string> args = {option};
        args.insert(args.end(), files.begin(), files.end());
        const auto before = TreeState(dir.str());
        const Outcome outcome = RunFilter(args, images, limits);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, out);
        EXPECT_EQ(outcome.err, errors);
        if (std::string(option) == "-n") {
            EXPECT_EQ(TreeState(dir.str()), before) << "a dry run changed or made something";
        }
    }
    holder.reset();
    EXPECT_EQ(ReadBytes(images + "a.bmp"), FilteredOnce());
    EXPECT_EQ(ReadBytes(images + "h2.bmp"), FilteredOnce()) << "the in-place rewrite did not reach the other name";
    EXPECT_EQ(ReadBytes(images + "ro.bmp"), Image());
    EXPECT_EQ(ReadBytes(images + "locked.bmp"), Image());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("home/Tavrel"))) << "a backup was left";
}
