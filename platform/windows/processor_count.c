/* The processors of the system, from GetSystemInfo. */
#include "platform/processor_count.h"

#include <windows.h>

int PlatformProcessorCount(void) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? (int)info.dwNumberOfProcessors : 1;
}
