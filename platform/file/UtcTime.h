#pragma once
// The civil time in UTC of a count of seconds since 1970, read the same on either system: kept
// runs are named and listed by it.

#include <ctime>

inline std::tm AfxUtcTime(std::time_t when)
{
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &when);
#else
    gmtime_r(&when, &utc);
#endif
    return utc;
}
