#pragma once
// The few Windows integer types the framework's signatures use: Windows' own where its
// headers are present, the same definitions elsewhere.

#ifdef _WIN32
// std::min and std::max stay usable, and only the base API comes in.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cstdint>

using BYTE = std::uint8_t;
using UINT = unsigned int;
using BOOL = int;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
#endif
