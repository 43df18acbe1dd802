// The exported functions are plain C: a host written in C, or built by another
// toolchain, cannot catch a C++ exception, so none may leave them.
#pragma once

#include <utility>

namespace velunor {

// The body's result, or 0 when the body throws anything.
template <class Body>
int ZeroOnException(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return 0;
  }
}

}  // namespace velunor
