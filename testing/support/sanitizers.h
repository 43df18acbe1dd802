// Which sanitizer the code under test was built with, for the few checks that a
// sanitizer's own runtime changes: the constructors it adds, the thread it keeps,
// the memory it holds back.
#pragma once

namespace velunor::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

inline constexpr bool kSanitized = kAddressSanitizer || kThreadSanitizer;

}  // namespace velunor::testing
