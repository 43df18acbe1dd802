// What became of a child process that a test started: the platform's exit status in
// portable terms, and the time limit a child can put on itself.
#pragma once

namespace velunor::platform {

struct ChildOutcome {
  bool exited;    // ended by exit; then `code` is its status
  int code;
  bool timedOut;  // ended by its own time limit
  int signal;     // what ended it otherwise: a <csignal> number
};

// The outcome that `status` (as the parent collected it: a wait status on POSIX, the
// exit code on Windows) describes.
ChildOutcome ChildOutcomeOf(int status);

// Whether `status` is that of a process that std::abort ended.
bool IsAbortStatus(int status);

// Ends the calling process once `seconds` have passed, without starting a thread
// (the children count their own threads). Windows has no such timer: there a hung
// child is ended by the test runner's time limit instead.
void LimitRunTime(unsigned seconds);

}  // namespace velunor::platform
