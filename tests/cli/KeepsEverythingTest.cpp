// What a rewrite keeps, run as a user would run it: links, owner, group, permission bits,
// extended attributes and the ACL stay; files that cannot be replaced are rewritten in place
// and leave no backup; names mean what the kernel makes of them; files that are not regular
// are refused at once; and each failure is named with its real cause.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "Processes.h"
#include "RequiredSkip.h"
#include "RunFilter.h"
#include "TestFiles.h"

namespace {

// A three-by-two image keeps each run short; the two trailing bytes go to MakeBmp, and every check
// below compares whole files against it.
const BmpShape kShape{.width = 3, .height = 2, .trailing = 2};

// The pixel at row r, column c is {30·c, 255, 200+r}, so row 1, column 2 gives {60, 255, 201};
// with these sizes no value wraps past 255.
Bytes Image()
{
    return MakeBmp(kShape, [](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(30 * column), 255, static_cast<std::uint8_t>(200 + row)};
    });
}

// Everything about a file but its bytes.
struct FileState {
    ino_t inode = 0;
    nlink_t links = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    std::map<std::string, std::string> attributes;  // The ACL among them.

    // The defaulted comparison checks each field, the attribute map included, so a missing
    // attribute or one changed value makes two states differ.
    bool operator==(const FileState&) const = default;
};

// When stat fails, all fields stay zero and there are no attributes, so a missing file matches
// only another missing file. stat follows symlinks, so a link is described by its target.
FileState StateOf(const std::string& path)
{
    FileState state;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return state;
    state = {info.st_ino, info.st_nlink, info.st_uid, info.st_gid, info.st_mode, {}};
    char names[4096];
    // listxattr returns the names packed one after another, each ended by a NUL, and the loop
    // steps over each name plus its NUL. A failure returns -1, so no attributes are read. Names or
    // values past 4096 bytes do not fit these buffers.
    const ssize_t size = ::listxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t length = ::getxattr(path.c_str(), names + at, value, sizeof value);
        // A failed or empty getxattr still records the name, with an empty value, so the name
        // alone still counts in comparisons.
        state.attributes[names + at] = std::string(value, length > 0 ? static_cast<size_t>(length) : 0);
    }
    return state;
}

// Appends the low `bytes` bytes of value, least significant first: value 2 with bytes 4 gives 02
// 00 00 00.
void PutLE(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i));
}

// An access ACL in the kernel's attribute form: the owner rw, a named user rw, the group r,
// a mask of rw and others nothing. The mask, not the group entry, becomes the group bits.
std::string AclGivingUser(uid_t user)
{
    // A 4-byte version, then five 8-byte entries (2-byte tag, 2-byte permission, 4-byte id): 44
    // bytes in all.
    std::string acl;
    PutLE(acl, 2, 4);  // Version.
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        PutLE(acl, tag, 2);
        PutLE(acl, perm, 2);
        PutLE(acl, id, 4);
    };
    // Only the named-user entry carries a real id; each other entry is given 0xFFFFFFFF.
    entry(0x01, 6, 0xFFFFFFFF);  // Owner.
    entry(0x02, 6, user);        // Named user.
    entry(0x04, 4, 0xFFFFFFFF);  // Group.
    entry(0x10, 6, 0xFFFFFFFF);  // Mask.
    entry(0x20, 0, 0xFFFFFFFF);  // Others.
    return acl;
}

// chmod runs after chown, so the mode set here is the one left even if chown clears set-id bits.
// An ASSERT failure returns only from this helper, and the calling test goes on.
void Own(const std::string& path, uid_t user, gid_t group, mode_t mode)
{
    ASSERT_EQ(::chown(path.c_str(), user, group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// ok() needs both test users; the shared group is not checked.
struct Users {
    std::optional<TestUser> owner = TestUserNamed("tavrelowner");
    std::optional<TestUser> member = TestUserNamed("tavrelmember");
    gid_t shared = SharedGroup();
    bool ok() const { return owner && member; }
};

// One scenario: setup builds the files and returns the name to filter. asMember runs the filter as
// the member user instead of the test process's own user.
struct Case {
    const char* what;
    bool needsUsers;
    // Makes the files in the folder and says which name to give on the command line.
    std::function<std::string(const TempDir&, const Users&)> setup;
    bool asMember;
    bool inPlace;                       // The same inode gets the new content.
    std::vector<std::string> names;     // Every name that must show the new content.
    std::vector<std::string> untouched;  // Names whose bytes must not change.
};

}  // namespace

TEST(KeepsEverything, EveryCaseFiltersTheFileAndKeepsWhatItHas)
{
    const Users users;
    // The last four cases leave the rewrite no way to replace the file: a second link, an owner
    // the member may not give back, a folder closed to new names, and a sticky folder that forbids
    // renaming another user's file. The first four expect a new inode.
    const Case cases[] = {
        {"a plain file is replaced, its mode kept", false,
         [](const TempDir& dir, const Users&) {
             WriteBytes(dir.path("x.bmp"), Image());
             ::chmod(dir.path("x.bmp").c_str(), 0640);
             return std::string("x.bmp");
         },
         false, false, {"x.bmp"}, {}},
        {"attributes and the ACL are kept and the group gains nothing", true,
         [](const TempDir& dir, const Users& u) {
             WriteBytes(dir.path("x.bmp"), Image());
             ::chmod(dir.path("x.bmp").c_str(), 0640);
             const std::string acl = AclGivingUser(u.owner->uid);
             if (::setxattr(dir.path("x.bmp").c_str(), "user.note", "kept", 4, 0) != 0 ||
                 ::setxattr(dir.path("x.bmp").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
                 ADD_FAILURE() << "this file system takes no attributes or ACLs";
             return std::string("x.bmp");
         },
         false, false, {"x.bmp"}, {}},
        {"another user's file, filtered by root, is replaced with its owner and group", true,
         [](const TempDir& dir, const Users& u) {
             std::filesystem::create_directory(dir.path("theirs"));
             WriteBytes(dir.path("theirs/x.bmp"), Image());
             Own(dir.path("theirs"), u.member->uid, u.member->gid, 0755);
             // The group is the shared one, not the member's own, so a replacement must restore a
             // group the file's owner does not have by default.
             Own(dir.path("theirs/x.bmp"), u.member->uid, u.shared, 0640);
             return std::string("theirs/x.bmp");
         },
         false, false, {"theirs/x.bmp"}, {}},
        {"both names of a file with two hard links see the new content", false,
         [](const TempDir& dir, const Users&) {
             WriteBytes(dir.path("x.bmp"), Image());
             std::filesystem::create_hard_link(dir.path("x.bmp"), dir.path("y.bmp"));
             return std::string("x.bmp");
         },
         false, true, {"x.bmp", "y.bmp"}, {}},
        {"another user's group-writable file, filtered by a group member, keeps owner and group", true,
         [](const TempDir& dir, const Users& u) {
             std::filesystem::create_directory(dir.path("shared"));
             WriteBytes(dir.path("shared/x.bmp"), Image());
             // The folder's set-group-id bit and group-writable mode let the member create files
             // there, but the file's owner is still someone else.
             Own(dir.path("shared"), u.owner->uid, u.shared, 02775);
             Own(dir.path("shared/x.bmp"), u.owner->uid, u.shared, 0664);
             return std::string("shared/x.bmp");
         },
         true, true, {"shared/x.bmp"}, {}},
        {"a writable file in a folder we cannot write", true,
         [](const TempDir& dir, const Users& u) {
             std::filesystem::create_directory(dir.path("closed"));
             WriteBytes(dir.path("closed/x.bmp"), Image());
             Own(dir.path("closed/x.bmp"), u.owner->uid, u.owner->gid, 0666);
             // The folder is closed only after its file is written and owned.
             Own(dir.path("closed"), u.owner->uid, u.owner->gid, 0555);
             return std::string("closed/x.bmp");
         },
         true, true, {"closed/x.bmp"}, {}},
        {"another user's writable file in a sticky folder", true,
         [](const TempDir& dir, const Users& u) {
             std::filesystem::create_directory(dir.path("sticky"));
             ::chmod(dir.path("sticky").c_str(), 01777);
             WriteBytes(dir.path("sticky/x.bmp"), Image());
             Own(dir.path("sticky/x.bmp"), u.owner->uid, u.owner->gid, 0666);
             return std::string("sticky/x.bmp");
         },
         true, true, {"sticky/x.bmp"}, {}},
        {"link/.. means the folder above the link's target", false,
         [](const TempDir& dir, const Users&) {
             std::filesystem::create_directories(dir.path("far/target"));
             // The relative target resolves beside the link, to far/target, so the kernel takes
             // link/.. to mean far. Dropping "link/.." as text would instead give the top x.bmp,
             // which must stay unchanged.
             std::filesystem::create_directory_symlink("far/target", dir.path("link"));
             WriteBytes(dir.path("far/x.bmp"), Image());
             WriteBytes(dir.path("x.bmp"), Image());
             return std::string("link/../x.bmp");
         },
         false, false, {"far/x.bmp"}, {"x.bmp"}},
    };
    const Bytes filtered = FilteredBmp(Image(), kShape, GreyLevelPalette());
    // If filtering left the bytes alone, the content checks below would pass without showing
    // anything.
    ASSERT_NE(filtered, Image());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case that needs users is recorded as a failure, not passed, when the users are
        // missing.
        if (c.needsUsers && !users.ok()) {
            ADD_FAILURE() << "skipped: no unprivileged test users can be made here (not root, or no useradd)";
            continue;
        }
        TempDir dir;
        ::chmod(dir.str().c_str(), 0755);
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        const std::string name = c.setup(dir, users);
        const std::string cache = dir.path("cache");
        std::filesystem::create_directory(cache);
        if (c.asMember) {
            // The member's run keeps its cache here, so the member must own the folder.
            ASSERT_EQ(::chown(cache.c_str(), users.member->uid, users.member->gid), 0) << cache;
        }
        // States are taken before the run, under each name that must change.
        std::map<std::string, FileState> before;
        for (const std::string& shown : c.names)
            before[shown] = StateOf(dir.path(shown));

        Limits limits;
        limits.user = c.asMember ? &*users.member : nullptr;
        limits.environment = {{"XDG_CACHE_HOME", cache}};
        const Outcome outcome = RunFilter({"p.act", name}, dir.str(), limits);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "1 file(s) successfully filtered, 0 error(s).\n");

        for (const std::string& shown : c.names) {
            EXPECT_TRUE(ReadBytes(dir.path(shown)) == filtered) << shown << " does not show the new content";
            FileState after = StateOf(dir.path(shown));
            // A replaced file must have a new inode; that one field is then copied back so the
            // rest of the state is compared as it was.
            if (!c.inPlace) {
                EXPECT_NE(after.inode, before[shown].inode) << shown << " was not replaced";
                after.inode = before[shown].inode;
            }
            EXPECT_TRUE(after == before[shown]) << shown << " lost or changed something besides its bytes";
        }
        for (const std::string& kept : c.untouched)
            EXPECT_EQ(ReadBytes(dir.path(kept)), Image()) << kept;
        // No hidden file beside any file, no backup in the cache.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.str()))
            EXPECT_EQ(entry.path().filename().string().find(".tavrel-"), std::string::npos) << entry.path();
        // The cache's tavrel folder may be missing or empty, but may not hold anything.
        EXPECT_TRUE(!std::filesystem::exists(cache + "/tavrel") || std::filesystem::is_empty(cache + "/tavrel"))
            << "a backup is left";
    }
}

TEST(KeepsEverything, EachFailureIsNamedWithItsCauseAndNothingBlocks)
{
    const Users users;
    TempDir dir;
    ::chmod(dir.str().c_str(), 0755);
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    // A plain blocking open for reading of a FIFO with no writer would wait for ever, so the run
    // returning at all is part of the check.
    ASSERT_EQ(::mkfifo(dir.path("fifo.bmp").c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo(dir.path("fifo.act").c_str(), 0666), 0);
    std::filesystem::create_directory(dir.path("folder.bmp"));
    WriteBytes(dir.path("ro.bmp"), Image());
    ::chmod(dir.path("ro.bmp").c_str(), 0444);
    WriteBytes(dir.path("secret.bmp"), Image());
    ::chmod(dir.path("secret.bmp").c_str(), 0600);
    WriteBytes(dir.path("held.bmp"), Image());
    // The lock is held by a separate process while the filter runs.
    LockingProcess holder(dir.path("held.bmp"));
    ASSERT_TRUE(holder.locked());
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The socket path must fit sun_path with its NUL before strcpy copies it there.
    ASSERT_LT(dir.path("socket.bmp").size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, dir.path("socket.bmp").c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    // A device of its own, the null device's numbers, so that nothing outside the folder is named.
    ASSERT_EQ(::mknod(dir.path("device.bmp").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod(dir.path("device.act").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    // Sized so the folder path's length plus the name's length is 260, which the expected message
    // reports as longer than 259 bytes.
    const std::string longName = std::string(260 - dir.str().size(), 'n');

    // Nine image names follow the palette, and each must fail, matching "9 error(s)". The last one
    // holds a newline and an escape byte, which the expected message shows escaped as \n and \x1B.
    const Outcome images = RunFilter({"p.act", "gone.bmp", "folder.bmp", "fifo.bmp", "socket.bmp", "device.bmp", longName,
                                      "ro.bmp", "held.bmp", "line\nbreak\x1b[1m.bmp"},
                                     dir.str());
    EXPECT_EQ(images.status, 1);
    EXPECT_EQ(images.out, "0 file(s) successfully filtered, 9 error(s).\n");
    EXPECT_EQ(images.err, "tavrel-filter: cannot filter gone.bmp: no such file\n"
                          "tavrel-filter: cannot filter folder.bmp: a folder\n"
                          "tavrel-filter: cannot filter fifo.bmp: not a regular file\n"
                          "tavrel-filter: cannot filter socket.bmp: not a regular file\n"
                          "tavrel-filter: cannot filter device.bmp: not a regular file\n"
                          "tavrel-filter: cannot filter " + longName + ": name longer than 259 bytes\n"
                          "tavrel-filter: cannot filter ro.bmp: read-only\n"
                          "tavrel-filter: cannot filter held.bmp: locked by another process\n"
                          "tavrel-filter: cannot filter line\\nbreak\\x1B[1m.bmp: no such file\n");

    // A palette that is not a regular file stops the run with status 2, unlike image errors, which
    // give status 1. socket.bmp is tried here as a palette.
    for (const char* refused : {"fifo.act", "device.act", "socket.bmp"}) {
        const Outcome palette = RunFilter({refused, "ro.bmp"}, dir.str());
        EXPECT_EQ(palette.status, 2) << refused;
        EXPECT_EQ(palette.err, "tavrel-filter: " + std::string(refused) + ": not a regular file\n");
    }
    ::close(listening);

    // Users are checked only here, so every check above still runs without them.
    if (!users.ok())
        SKIP_WHERE_NOT_ALLOWED("no unprivileged test users can be made here (not root, or no useradd)");
    Limits limits;
    limits.user = &*users.member;
    // Mode 0600 gives the member, who does not own secret.bmp, no access, and the file must keep
    // its bytes.
    const Outcome denied = RunFilter({"p.act", "secret.bmp"}, dir.str(), limits);
    EXPECT_EQ(denied.err, "tavrel-filter: cannot filter secret.bmp: permission denied\n");
    EXPECT_EQ(ReadBytes(dir.path("secret.bmp")), Image());
}

TEST(KeepsEverything, ACopyWrittenOverAnotherFileKeepsWhatThatFileHasAndALockedOneIsRefused)
{
    const Users users;
    if (!users.ok())
        SKIP_WHERE_NOT_ALLOWED("no unprivileged test users can be made here (not root, or no useradd)");
    // Root may give the copy's owner back, so it is replaced; the member, who may write the
    // copy through its ACL but not give it away, rewrites it in place.
    for (const bool asMember : {false, true}) {
        SCOPED_TRACE(asMember ? "as a member of the copy's ACL" : "as root");
        TempDir dir;
        ::chmod(dir.str().c_str(), 0755);
        const std::string in = dir.path("in"), out = dir.path("out"), copy = dir.path("out/a.bmp");
        for (const std::string& folder : {in, out})
            std::filesystem::create_directory(folder);
        WriteBytes(in + "/p.act", GreyLevelPalette());
        WriteBytes(in + "/a.bmp", Image());
        std::filesystem::create_directory(dir.path("cache"));
        // The member owns the output folder and may create names in it.
        Own(out, users.member->uid, users.member->gid, 0755);
        Own(dir.path("cache"), users.member->uid, users.member->gid, 0700);
        WriteBytes(copy, Bytes(5000, 0x5A));
        // The group bits 0664 stand for the ACL mask; the ACL set next gives the member read and
        // write.
        Own(copy, users.owner->uid, users.shared, 0664);
        const std::string acl = AclGivingUser(users.member->uid);
        ASSERT_EQ(::setxattr(copy.c_str(), "user.note", "kept", 4, 0), 0);
        ASSERT_EQ(::setxattr(copy.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
        FileState before = StateOf(copy);
        // The note and the ACL: both must survive the rewrite.
        ASSERT_EQ(before.attributes.size(), 2u);

        Limits limits;
        limits.user = asMember ? &*users.member : nullptr;
        limits.environment = {{"XDG_CACHE_HOME", dir.path("cache")}};
        // The run starts in `in` and writes to ../out. The -v report names the palette and tells
        // whether the copy was replaced or rewritten in place.
        const Outcome outcome = RunFilter({"-v", "-o", "../out", "p.act", "a.bmp"}, in, limits);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, std::string("palette p.act: 256 colours (768-byte ACT)\n" "filtered a.bmp to ../out/a.bmp (") + (asMember ? "in place" : "replaced") +
                                   "): 0% of its pixels matched the palette\n1 file(s) successfully filtered, 0 error(s).\n");
        EXPECT_EQ(ReadBytes(copy), FilteredBmp(Image(), kShape, GreyLevelPalette()));
        FileState after = StateOf(copy);
        // The inode stays the same only for the member's in-place rewrite; it is then zeroed on
        // both sides so the rest is compared.
        EXPECT_EQ(after.inode == before.inode, asMember);
        before.inode = after.inode = 0;
        EXPECT_EQ(after, before);
        // Only the copy changes; the source image keeps its bytes.
        EXPECT_EQ(ReadBytes(in + "/a.bmp"), Image());

        // Another program holds the copy locked: it is refused and left as it is.
        WriteBytes(copy, Bytes(5000, 0x5A));
        const int holder = ::open(copy.c_str(), O_RDONLY);
        ASSERT_GE(holder, 0);
        // The lock is taken by the test process itself, without waiting, and is released only
        // after the run.
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        const Outcome locked = RunFilter({"-o", "../out", "p.act", "a.bmp"}, in, limits);
        ::close(holder);
        EXPECT_EQ(locked.status, 1);
        EXPECT_EQ(locked.err, "tavrel-filter: cannot filter a.bmp: ../out/a.bmp: locked by another process\n");
        EXPECT_EQ(locked.out, "0 file(s) successfully filtered, 1 error(s).\n");
        EXPECT_EQ(ReadBytes(copy), Bytes(5000, 0x5A));
        // The output folder must hold only a.bmp: no hidden file is left beside the locked copy.
        EXPECT_EQ(std::filesystem::directory_iterator(out)->path().filename(), "a.bmp");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 1);
    }
}
