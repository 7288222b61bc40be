#pragma once
// The few Windows integer types the framework's signatures use.

#include <cstdint>

using BYTE = std::uint8_t;
using UINT = unsigned int;
using BOOL = int;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
