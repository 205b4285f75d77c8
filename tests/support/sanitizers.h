// Whether this test is built with AddressSanitizer, which changes what some measurements mean:
// freed memory waits in quarantine (the resident size says nothing of what is held), and the
// process does work of the sanitizer's own at exit (LeakSanitizer scans the whole heap).
// GCC says so with __SANITIZE_ADDRESS__, clang with __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace testing_support {
#if defined(UNDER_ADDRESS_SANITIZER)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
} // namespace testing_support
