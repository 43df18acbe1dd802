// Running a check in a child process that starts with one thread and no voice, so
// that a crash, a hang or a thread count of the check cannot disturb the test.
#pragma once

#include <functional>

#include "platform/child_status.h"

namespace velunor::testing {

using platform::ChildOutcome;

// Runs `body` in a child process as a GoogleTest death test; the child ends with
// body()'s result as its exit status, or when `seconds` have passed where the system
// can limit it. On POSIX the child is a fork of this thread; on Windows it is this
// test run again from its start up to this call, so whatever the test does before
// must be the same in every run, and earlier children are not repeated: there they
// report a clean exit. Call only while the process has no other threads.
ChildOutcome RunInChild(const std::function<int()>& body, unsigned seconds);

}  // namespace velunor::testing
