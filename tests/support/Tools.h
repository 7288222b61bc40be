#pragma once
// The programs the tests run, each with the Debian package that gives it, so that a missing one
// is named with what to install instead of failing as a bare status 127.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

inline const char* PackageOfTool(const std::string& program)
{
    static const std::vector<std::pair<std::string, const char*>> packages = {
        {"appstreamcli", "appstream"}, {"cmake", "cmake"},     {"cpack", "cmake"},       {"dpkg", "dpkg"},
        {"dpkg-deb", "dpkg"},          {"file", "file"},       {"fish", "fish"},         {"ldd", "libc-bin"},
        {"lintian", "lintian"},        {"man", "man-db"},      {"openbox", "openbox"},   {"strace", "strace"},
        {"xdotool", "xdotool"},        {"xprop", "x11-utils"}, {"Xvfb", "xvfb"},
    };
    for (const auto& [name, package] : packages)
        if (name == program)
            return package;
    return nullptr;
}

// What to say of a program that is not on the PATH.
inline std::string ToolMissing(const std::string& program)
{
    const char* package = PackageOfTool(program);
    return program + " is not installed" +
           (package ? std::string(" (Debian package ") + package + "; scripts/install-deps installs it)" : std::string());
}

#ifndef _WIN32
// The first of the programs that is not on the PATH, said as ToolMissing says it; empty when
// all are there.
inline std::string FirstMissingTool(const std::vector<std::string>& programs)
{
    for (const std::string& program : programs)
        if (std::system(("command -v '" + program + "' >/dev/null 2>&1").c_str()) != 0)
            return ToolMissing(program);
    return {};
}
#endif
