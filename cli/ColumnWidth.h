#pragma once
// How many columns of a terminal a text takes, by the rule terminals draw with: most
// characters take one, East Asian wide and full-width characters (CJK, kana, Hangul, most
// emoji) take two, combining marks and other zero-width characters none.

#include <cstddef>
#include <string>

// The columns one character takes, 0, 1 or 2.
unsigned CharacterColumns(char32_t character);

// The columns of well-formed UTF-8 text.
std::size_t TextColumns(const std::string& text);

// The end of well-formed UTF-8 text that fits in columns, marked as cut with "..." when it had
// to be cut; whole characters only, and nothing when not even "..." and one column fit.
std::string TextTail(const std::string& text, std::size_t columns);
