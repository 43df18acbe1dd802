/* The processors online, from sysconf. */
#include "platform/processor_count.h"

#include <unistd.h>

int PlatformProcessorCount(void) {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? (int)count : 1;
}
