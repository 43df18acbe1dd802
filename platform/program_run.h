// Running another program and collecting what it prints, for the tests of the tools
// and of the environment variables that a process reads only once.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velunor::platform {

struct ProgramRun {
  std::string program;
  std::vector<std::string> arguments;
  std::string directory;                                    // empty: this process's
  std::vector<std::string> unset;                           // not inherited
  std::vector<std::pair<std::string, std::string>> set;     // given to the program
};

struct ProgramResult {
  int status;          // the exit status; -1 when it did not start or did not exit
  std::string output;  // standard output and standard error, interleaved
  long processId;      // the program's process while it ran
};

// Runs the program to its end, each argument passed as it is (no shell in between).
ProgramResult RunProgram(const ProgramRun& run);

// The file of the running program.
std::string ThisExecutable();

}  // namespace velunor::platform
