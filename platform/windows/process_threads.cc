// Threads of the process: the entries of a Toolhelp snapshot that belong to it (the
// snapshot lists the threads of every process).
#include "platform/process_threads.h"

#include <windows.h>
#include <tlhelp32.h>

namespace velunor::platform {

int ThreadCountOfProcess() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  const DWORD self = GetCurrentProcessId();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace velunor::platform
