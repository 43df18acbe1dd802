/* Shared libraries through dlopen. */
#include "platform/loadable_library.h"

#include <dlfcn.h>
#include <stddef.h>

/* RTLD_NOW makes an unresolved function fail the load here, not a later call. */
void* PlatformLoadLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* PlatformFindFunction(void* library, const char* name) { return dlsym(library, name); }

int PlatformFreeLibrary(void* library) { return dlclose(library) == 0; }

const char* PlatformLoadError(void) {
  /* Reading the error also clears it in the C library. */
  const char* error = dlerror();
  return error != NULL ? error : "no error";
}
