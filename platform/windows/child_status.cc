// Children's outcomes from exit codes: a process ended by an unhandled exception
// exits with the exception's code, which has the two top bits set.
#include "platform/child_status.h"

#include <windows.h>

#include <csignal>

namespace velunor::platform {

ChildOutcome ChildOutcomeOf(int status) {
  const auto code = static_cast<DWORD>(status);
  if ((code & 0xC0000000u) != 0xC0000000u) return {true, status, false, 0};
  return {false, -1, false, code == EXCEPTION_ACCESS_VIOLATION ? SIGSEGV : SIGABRT};
}

// The C runtime's abort ends the process with exit code 3.
bool IsAbortStatus(int status) { return status == 3; }

void LimitRunTime(unsigned) {}

}  // namespace velunor::platform
