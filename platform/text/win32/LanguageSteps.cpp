/*
 * Tells the translation layer on Windows which interface languages the user prefers and where
 * catalogues may lie. Names such as "de-DE" come back as "de_DE" to match the catalogue folder
 * names. The locale folders are TAVREL_LOCALEDIR when it is set, then "locale" beside the
 * executable.
 */
#include "LanguageSteps.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

// Converts wide text to UTF-8 in two calls, one to measure and one to fill. The length excludes
// the terminator, so none is added, and a failed conversion gives an empty string.
std::string Narrow(const wchar_t* text, int length)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

}  // namespace

std::vector<std::string> AfxSystemLanguages()
{
    // The user's interface languages, most wanted first, as "de-DE": the catalogues are named
    // "de_DE" and "de".
    std::vector<std::string> languages;
    ULONG count = 0, size = 0;
    // The first call, with no buffer, reports the size in wide characters of the whole list,
    // including its terminators.
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
        std::wstring list(size, L'\0');
        if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, list.data(), &size)) {
            // The list is a run of names, each ending in a null, closed by an empty name. For
            // example, "de-DE\0en-US\0\0" gives "de_DE" and then "en_US".
            for (const wchar_t* name = list.c_str(); *name; name += wcslen(name) + 1) {
                std::string language = Narrow(name, static_cast<int>(wcslen(name)));
                for (char& c : language)
                    if (c == '-')
                        c = '_';
                languages.push_back(language);
            }
        }
    }
    // When no preferred list is available, the user's default interface language is used as the
    // only entry.
    if (languages.empty()) {
        wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
        if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) > 0) {
            std::string language = Narrow(name, static_cast<int>(wcslen(name)));
            for (char& c : language)
                if (c == '-')
                    c = '_';
            languages.push_back(language);
        }
    }
    return languages;
}

std::vector<std::string> AfxLocaleFolders()
{
    std::vector<std::string> folders;
    if (const wchar_t* chosen = _wgetenv(L"TAVREL_LOCALEDIR"); chosen && *chosen)
        folders.push_back(Narrow(chosen, static_cast<int>(wcslen(chosen))));
    // The catalogues lie in locale\ beside the program.
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    // A result equal to the buffer size means the path was cut short, so the buffer doubles and
    // the call repeats, for example from 260 to 520 characters.
    while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size())
        path.resize(path.size() * 2);
    path.resize(length);
    if (const std::size_t slash = path.find_last_of(L"\\/"); slash != std::wstring::npos)
        folders.push_back(Narrow(path.c_str(), static_cast<int>(slash)) + "/locale");
    return folders;
}
