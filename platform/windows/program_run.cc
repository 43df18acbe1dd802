// Programs run through CreateProcess, with an environment block of their own and
// one pipe for both output streams.
#include "platform/program_run.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace velunor::platform {

namespace {

// A command line that the C runtime's argument parser splits back into `words`.
std::string CommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += '"';
    std::size_t backslashes = 0;
    for (char c : word) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes double only before a quote, which itself gets one more.
      line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
  }
  return line;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string NameOf(const std::string& entry) {
  // Entries such as "=C:=C:\dir" have a name that starts with '='.
  return Upper(entry.substr(0, entry.find('=', 1)));
}

// This process's environment without the names the run unsets or sets, then the
// ones it sets, sorted by name without regard to case as Windows expects.
std::string EnvironmentBlock(const ProgramRun& run) {
  std::vector<std::string> removed;
  for (const std::string& name : run.unset) removed.push_back(Upper(name));
  for (const auto& entry : run.set) removed.push_back(Upper(entry.first));
  std::vector<std::string> entries;
  if (char* strings = GetEnvironmentStringsA()) {
    for (const char* entry = strings; *entry != '\0'; entry += std::char_traits<char>::length(entry) + 1) {
      if (std::find(removed.begin(), removed.end(), NameOf(entry)) == removed.end()) entries.push_back(entry);
    }
    FreeEnvironmentStringsA(strings);
  }
  for (const auto& [name, value] : run.set) entries.push_back(name + "=" + value);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::string& a, const std::string& b) { return NameOf(a) < NameOf(b); });
  std::string block;
  for (const std::string& entry : entries) block += entry + '\0';
  return block + '\0';
}

}  // namespace

ProgramResult RunProgram(const ProgramRun& run) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return {-1, "CreatePipe failed", -1};
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  std::vector<std::string> words{run.program};
  words.insert(words.end(), run.arguments.begin(), run.arguments.end());
  std::string commandLine = CommandLine(words);
  std::string environment = EnvironmentBlock(run);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, environment.data(),
                                      run.directory.empty() ? nullptr : run.directory.c_str(), &startup, &process);
  CloseHandle(writeEnd);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    CloseHandle(readEnd);
    return {-1, "CreateProcess failed for " + commandLine, -1};
  }
  std::string output;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) output.append(chunk, got);
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const bool exited = GetExitCodeProcess(process.hProcess, &code) != 0;
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return {exited ? static_cast<int>(code) : -1, output, static_cast<long>(process.dwProcessId)};
}

std::string ThisExecutable() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

}  // namespace velunor::platform
