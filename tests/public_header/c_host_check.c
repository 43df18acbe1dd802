/* A host written in C: the public header compiles as C99, and a voice can be created,
 * run and destroyed through the library loaded by path (argv[1]). */
#include <stdio.h>
#include <stdlib.h>

#include "platform/loadable_library.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

int main(int argc, char** argv) {
  void* library = NULL;
  VxInitializeFunction initialize = NULL;
  VxRunFunction runDurnn = NULL;
  VxFinalizeFunction finalize = NULL;
  unsigned char record[VX_HANDLE_RECORD_SIZE];
  void* voice = NULL;
  float* input = NULL;
  float* output = NULL;
  int status = 1;

  if (argc != 2 || (library = PlatformLoadLibrary(argv[1])) == NULL) return 1;
  /* Object-to-function pointer conversion through memory, as POSIX allows. */
  *(void**)&initialize = PlatformFindFunction(library, "Initialize");
  *(void**)&runDurnn = PlatformFindFunction(library, "RunDURNN");
  *(void**)&finalize = PlatformFindFunction(library, "Finalize");
  input = (float*)calloc(VX_DURNN_INPUT_SIZE, sizeof(float));
  output = (float*)calloc(VX_DURNN_OUTPUT_SIZE, sizeof(float));
  if (initialize != NULL && runDurnn != NULL && finalize != NULL && input != NULL && output != NULL &&
      initialize(2, record) == 1) {
    if (ReadHandleRecord(record, &voice) == 1 && runDurnn(voice, input, output) == 1 &&
        runDurnn(NULL, input, output) == 0) {
      status = 0;
    }
    finalize(voice);
  }
  free(input);
  free(output);
  PlatformFreeLibrary(library);
  if (status != 0) fprintf(stderr, "the C host could not run a voice\n");
  return status;
}
