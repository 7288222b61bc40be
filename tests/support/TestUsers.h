#pragma once
// Real unprivileged users for tests of ownership and permissions, made once on this machine
// when the tests run as root: tavrelowner (group tavrelshare) and tavrelmember (group users,
// also in tavrelshare). Elsewhere there are none, and such tests skip.

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

struct TestUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

constexpr const char* kSharedGroup = "tavrelshare";

inline std::optional<TestUser> FindTestUser(const char* name)
{
    const passwd* entry = ::getpwnam(name);
    if (!entry)
        return std::nullopt;
    TestUser user{entry->pw_uid, entry->pw_gid, {}};
    int count = 32;
    user.groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(name, entry->pw_gid, user.groups.data(), &count) < 0)
        return std::nullopt;
    user.groups.resize(static_cast<size_t>(count));
    return user;
}

// The user of that name, made first if need be; nothing when that is not possible here.
inline std::optional<TestUser> TestUserNamed(const char* name)
{
    if (::geteuid() != 0)
        return std::nullopt;
    if (auto user = FindTestUser(name))
        return user;
    const std::string group = std::string("groupadd -f ") + kSharedGroup + " >/dev/null 2>&1";
    const std::string add = std::string("name=") + name + "; " +
                            "if [ $name = tavrelowner ]; then useradd -M -N -g " + kSharedGroup +
                            " -s /usr/sbin/nologin $name; else useradd -M -N -g users -G " + kSharedGroup +
                            " -s /usr/sbin/nologin $name; fi >/dev/null 2>&1";
    if (std::system(group.c_str()) == 0)
        [[maybe_unused]] const int added = std::system(add.c_str());
    return FindTestUser(name);
}

inline gid_t SharedGroup()
{
    const group* entry = ::getgrnam(kSharedGroup);
    return entry ? entry->gr_gid : static_cast<gid_t>(-1);
}
