/* The number of processors the system offers this process: a host's default thread
 * count. Plain C, like the hosts that use it. */
#ifndef VELUNOR_PLATFORM_PROCESSOR_COUNT_H
#define VELUNOR_PLATFORM_PROCESSOR_COUNT_H

#ifdef __cplusplus
extern "C" {
#endif

/* At least 1. */
int PlatformProcessorCount(void);

#ifdef __cplusplus
}
#endif

#endif /* VELUNOR_PLATFORM_PROCESSOR_COUNT_H */
