/* Shared libraries through LoadLibrary and GetProcAddress. */
#include "platform/loadable_library.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

static DWORD lastError = ERROR_SUCCESS;

void* PlatformLoadLibrary(const char* path) {
  HMODULE library = LoadLibraryA(path);
  lastError = library != NULL ? ERROR_SUCCESS : GetLastError();
  return (void*)library;
}

void* PlatformFindFunction(void* library, const char* name) {
  FARPROC function = GetProcAddress((HMODULE)library, name);
  void* address = NULL;
  /* A function's address as an object pointer, which GetProcAddress's callers
   * convert back to the function's own type. */
  memcpy(&address, &function, sizeof address);
  return address;
}

int PlatformFreeLibrary(void* library) { return FreeLibrary((HMODULE)library) != 0; }

const char* PlatformLoadError(void) {
  static char text[256];
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                                      lastError, 0, text, sizeof text, NULL);
  if (length == 0) snprintf(text, sizeof text, "error %lu", (unsigned long)lastError);
  return text;
}
