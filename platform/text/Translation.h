#pragma once
// The program's texts in the user's language. Every text a user reads is written in English
// in the source, marked with AfxTr (or AfxTrNoop where it sits in a table and is looked up
// later), extracted by xgettext into po/tavrel.pot, and translated in po/LANG.po. The
// compiled catalogues (LANG/LC_MESSAGES/tavrel.mo) are read from the program's locale folder.
//
// The language follows the desktop: LANGUAGE, then LC_ALL, LC_MESSAGES and LANG on POSIX
// systems, as gettext reads them (LANGUAGE only counts where the messages locale is not C);
// the user's interface languages on Windows. A text with no translation, or no catalogue for
// any of the user's languages, is the English one, byte for byte.

#include <initializer_list>
#include <string>
#include <vector>

// The user's text for an English one. The answer lives as long as the process.
#if defined(__GNUC__)
// The compiler checks a format given through AfxTr against its arguments, as if given itself.
__attribute__((format_arg(1)))
#endif
const char* AfxTr(const char* english);

// Marks a text for extraction where it is only stored; AfxTr gives its translation later.
#define AfxTrNoop(english) (english)

// The text with %1 to %9 replaced by the arguments, in whatever order the translation puts
// them: AfxFormat(AfxTr("%1 of %2"), {done, total}). "%%" is one "%".
std::string AfxFormat(const char* text, std::initializer_list<std::string> arguments);

// The languages asked for, most wanted first, each as "de_DE", then "de": what catalogues are
// looked up by. Empty for English.
std::vector<std::string> AfxWantedLanguages();

// The language of the catalogue in use ("de", "fr_CA"), or empty for English.
std::string AfxCatalogueLanguage();

// Reads a compiled catalogue's pairs; false when the bytes are no catalogue.
struct AfxMessagePair {
    std::string english;
    std::string translated;
};
bool AfxReadCatalogue(const std::string& bytes, std::vector<AfxMessagePair>& pairs);
