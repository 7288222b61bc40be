#pragma once
// Palette files of every form Tavrel reads, built from bytes, with the 256-entry table each
// must give.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace palettes {

using Colour = std::array<std::uint8_t, 3>;

// count distinct colours made of the filter's levels, so that each can be matched.
inline std::vector<Colour> LevelColours(unsigned count)
{
    std::vector<Colour> colours;
    for (unsigned k = 0; k < count; ++k)
        colours.push_back({std::uint8_t(k % 16 * 15), std::uint8_t(k / 16 % 16 * 15), std::uint8_t((15 - k % 16) * 15)});
    return colours;
}

// The table a palette of colours gives: them, then padding of 255, 255, 255.
inline Bytes Table(const std::vector<Colour>& colours)
{
    Bytes table(768, 255);
    for (size_t k = 0; k < colours.size() && k < 256; ++k)
        for (size_t c = 0; c < 3; ++c)
            table[3 * k + c] = colours[k][c];
    return table;
}

inline Bytes Text(const std::string& text, bool mark = false)
{
    const std::string bytes = (mark ? "\xEF\xBB\xBF" : "") + text;
    return Bytes(bytes.begin(), bytes.end());
}

inline std::string Levels(const Colour& c, const char* format = "%d %d %d")
{
    char line[64];
    std::snprintf(line, sizeof line, format, c[0], c[1], c[2]);
    return line;
}

// GIMP's own layout: right-aligned numbers, a tab and a name; with a name, columns and comments.
inline Bytes Gimp(const std::vector<Colour>& colours, const std::string& end = "\n", bool mark = false)
{
    std::string text = "GIMP Palette" + end + "Name: Test palette" + end + "Columns: 4" + end + "# A comment" + end;
    for (size_t k = 0; k < colours.size(); ++k) {
        text += Levels(colours[k], "%3d %3d %3d") + "\tColour " + std::to_string(k) + end;
        if (k == 0)
            text += "  # after the first" + end + end;
    }
    return Text(text, mark);
}

inline Bytes Jasc(const std::vector<Colour>& colours, const std::string& end = "\n", bool mark = false)
{
    std::string text = "JASC-PAL" + end + "0100" + end + std::to_string(colours.size()) + end;
    for (const Colour& c : colours)
        text += Levels(c) + end;
    return Text(text, mark);
}

inline Bytes Hex(const std::vector<Colour>& colours, const std::string& end = "\n", bool mark = false)
{
    std::string text;
    for (size_t k = 0; k < colours.size(); ++k)
        text += Levels(colours[k], k % 2 ? "%02X%02X%02X" : "%02x%02x%02x") + end;
    return Text(text, mark);
}

inline void Append32(Bytes& bytes, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes.push_back(static_cast<std::uint8_t>(value >> 8 * k));
}

// A RIFF PAL with an odd-sized chunk before "data", which the reader must skip with its pad byte.
inline Bytes Riff(const std::vector<Colour>& colours)
{
    Bytes body = {'P', 'A', 'L', ' ', 'n', 'o', 't', 'e'};
    Append32(body, 3);
    body.insert(body.end(), {'a', 'b', 'c', 0});
    body.insert(body.end(), {'d', 'a', 't', 'a'});
    Append32(body, static_cast<std::uint32_t>(4 + 4 * colours.size()));
    body.insert(body.end(), {0x00, 0x03, static_cast<std::uint8_t>(colours.size()), static_cast<std::uint8_t>(colours.size() >> 8)});
    for (const Colour& c : colours)
        body.insert(body.end(), {c[0], c[1], c[2], 0x05});
    Bytes riff = {'R', 'I', 'F', 'F'};
    Append32(riff, static_cast<std::uint32_t>(body.size()));
    riff.insert(riff.end(), body.begin(), body.end());
    return riff;
}

// The 772-byte ACT: the table (entries past the count hold what Photoshop leaves there, zeros),
// then count and transparent entry, big-endian.
inline Bytes Act772(const std::vector<Colour>& colours, std::uint16_t count, std::uint16_t transparent = 0xFFFF)
{
    Bytes act = MakePalette(std::vector<std::array<std::uint8_t, 3>>(colours.begin(), colours.end()), 768);
    act.insert(act.end(), {std::uint8_t(count >> 8), std::uint8_t(count), std::uint8_t(transparent >> 8), std::uint8_t(transparent)});
    return act;
}

}  // namespace palettes
