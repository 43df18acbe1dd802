// The attribute that makes one of the six C functions part of the library's interface;
// everything else is hidden (visibility preset, version script or export table).
#pragma once

#if defined(_WIN32)
#define VELUNOR_EXPORT extern "C" __declspec(dllexport)
#else
#define VELUNOR_EXPORT extern "C" __attribute__((visibility("default")))
#endif
