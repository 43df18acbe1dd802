#include "testing/support/process_threads.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace velunor::testing {

int ThreadCountOfProcess() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

int WaitForThreadCount(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int count = ThreadCountOfProcess();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = ThreadCountOfProcess();
  }
  return count;
}

ChildOutcome RunInChild(const std::function<int()>& body, unsigned seconds) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(seconds);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return {false, -1, false, 0};
  if (WIFEXITED(status)) return {true, WEXITSTATUS(status), false, 0};
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return {false, -1, signal == SIGALRM, signal};
}

}  // namespace velunor::testing
