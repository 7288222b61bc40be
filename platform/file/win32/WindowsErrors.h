#pragma once
// Windows error numbers this layer gives meanings of its own, beside those of winerror.h.

// The system error this layer gives a name that was to be opened as a file is a folder: "an
// operation is not supported on a directory".
constexpr long kIsAFolder = 336;
// Disk quota exceeded, not in every copy of the headers.
constexpr long kDiskQuotaExceeded = 1295;
