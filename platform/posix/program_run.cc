// Programs run through fork and exec: the child changes directory and environment,
// then becomes the program with one pipe for both output streams.
#include "platform/program_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace velunor::platform {

ProgramResult RunProgram(const ProgramRun& run) {
  // Built before the fork, so the child needs no allocation for it; the pointers borrow the
  // strings of `run`.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(run.program.c_str()));
  for (const std::string& argument : run.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int output[2];
  if (pipe(output) != 0) return {-1, "pipe failed", -1};
  const pid_t child = fork();
  if (child == 0) {
    close(output[0]);
    for (const std::string& name : run.unset) unsetenv(name.c_str());
    for (const auto& [name, value] : run.set) setenv(name.c_str(), value.c_str(), 1);
    if (!run.directory.empty() && chdir(run.directory.c_str()) != 0) _exit(126);
    if (dup2(output[1], STDOUT_FILENO) < 0 || dup2(output[1], STDERR_FILENO) < 0) _exit(126);
    close(output[1]);
    execv(run.program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and the unwritten stdio buffers
    // copied from the parent, which exit would run and flush a second time.
    _exit(127);
  }
  // While the parent held a write end open, the read loop would never see the end of the output.
  close(output[1]);
  if (child < 0) {
    close(output[0]);
    return {-1, "fork failed", -1};
  }
  std::string text;
  char chunk[4096];
  // Drains the pipe before waiting: a child blocked on a full pipe would never exit, and waitpid
  // would never return.
  for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) != 0;) {
    if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
    else if (errno != EINTR) break;
  }
  close(output[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return {-1, text, child};
  }
  // A program ended by a signal has no exit status and gives -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text, child};
}

std::string ThisExecutable() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace velunor::platform
