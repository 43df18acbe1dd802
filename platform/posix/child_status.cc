// Children's outcomes from wait statuses; the time limit is an alarm.
#include "platform/child_status.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velunor::platform {

ChildOutcome ChildOutcomeOf(int status) {
  if (WIFEXITED(status)) return {true, WEXITSTATUS(status), false, 0};
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return {false, -1, signal == SIGALRM, signal};
}

bool IsAbortStatus(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT; }

void LimitRunTime(unsigned seconds) { alarm(seconds); }

}  // namespace velunor::platform
