/* Loading a shared library by path and finding its functions by name, for the programs
 * that host the voice library (the example hosts and the tests). The library itself
 * loads nothing. Plain C, so that a host written in C can use it too. */
#ifndef VELUNOR_PLATFORM_LOADABLE_LIBRARY_H
#define VELUNOR_PLATFORM_LOADABLE_LIBRARY_H

#ifdef __cplusplus
extern "C" {
#endif

/* The loaded library, or NULL when it cannot be loaded (PlatformLoadError says why). */
void* PlatformLoadLibrary(const char* path);

/* The address of the exported function `name`, or NULL when the library has none. */
void* PlatformFindFunction(void* library, const char* name);

/* Drops the reference that PlatformLoadLibrary took; returns 1 on success. */
int PlatformFreeLibrary(void* library);

/* Why the last PlatformLoadLibrary failed; valid until the next call. Hosts load
 * from one thread, so the description is not kept per thread. */
const char* PlatformLoadError(void);

#ifdef __cplusplus
}
#endif

#endif /* VELUNOR_PLATFORM_LOADABLE_LIBRARY_H */
