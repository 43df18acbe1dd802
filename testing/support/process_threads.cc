#include "testing/support/process_threads.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "testing/support/sanitizers.h"

namespace velunor::testing {
namespace {

// ThreadSanitizer's runtime keeps a background thread of its own from the process's
// first thread creation on (and in a child forked from a single-threaded parent).
// It blocks every signal, the synchronous ones too, which no thread of the library or
// the tests does (the voice's workers block only the asynchronous ones), and that is
// how it is told apart.
bool IsSanitizerThread(const char* task) {
  std::ifstream status(std::string("/proc/self/task/") + task + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
    const unsigned long long synchronous = 1ull << (SIGSEGV - 1) | 1ull << (SIGBUS - 1) |
                                           1ull << (SIGFPE - 1) | 1ull << (SIGILL - 1);
    return (blocked & synchronous) == synchronous;
  }
  return false;
}

}  // namespace

int ThreadCountOfProcess() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    if (kThreadSanitizer && IsSanitizerThread(entry->d_name)) continue;
    ++count;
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
