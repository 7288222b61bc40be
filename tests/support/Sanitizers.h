#pragma once
// Whether this build runs under AddressSanitizer. Its shadow memory takes terabytes of address
// space and it reports a failed new itself, so tests that limit the address space to make an
// allocation fail cannot run under it.

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif
