// Placeholder exports.
#include "runtime/platform.h"
// The five int exports return 0 and leave their buffers untouched; the parameters are unnamed
// because none of them is read.
VELUNOR_EXPORT int Initialize(int, unsigned char*) { return 0; }
VELUNOR_EXPORT int RunFFNN(void*, const float*, float*) { return 0; }
VELUNOR_EXPORT int RunCNN1(void*, const float*, float*) { return 0; }
VELUNOR_EXPORT int RunCNN2(void*, const float*, float*) { return 0; }
VELUNOR_EXPORT int RunDURNN(void*, const float*, float*) { return 0; }
VELUNOR_EXPORT void Finalize(void*) {}
