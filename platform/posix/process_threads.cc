// Threads of the process: the entries of /proc/self/task.
#include "platform/process_threads.h"

#include <dirent.h>
#include <signal.h>

#include <fstream>
#include <string>

namespace velunor::platform {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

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

}  // namespace velunor::platform
