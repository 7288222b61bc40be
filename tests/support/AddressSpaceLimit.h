#pragma once
// An address-space limit for a test process, so that a run that holds more than a small
// margin of memory fails to allocate.

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>

// Lets the process map at most margin bytes more than it has mapped now, until the object
// ends; only the soft limit moves, so the old one can be put back.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::uint64_t margin)
    {
        ::getrlimit(RLIMIT_AS, &m_saved);
        std::ifstream status("/proc/self/status");
        std::string key;
        std::uint64_t kilobytes = 0;
        while (status >> key && key != "VmSize:")
            status.ignore(4096, '\n');
        status >> kilobytes;
        rlimit limit = m_saved;
        limit.rlim_cur = kilobytes * 1024 + margin;
        if (m_saved.rlim_max != RLIM_INFINITY && limit.rlim_cur > m_saved.rlim_max)
            limit.rlim_cur = m_saved.rlim_max;
        m_set = kilobytes > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &m_saved); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_saved {};
    bool m_set = false;
};
