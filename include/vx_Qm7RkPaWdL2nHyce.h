/* The voice library's public interface: the six exported functions, the sizes of the
 * four networks' inputs and outputs, and the host's half of the handle record.
 *
 * A host loads the library, calls Initialize with a thread count and a 50-byte
 * buffer, turns the buffer into the voice handle with ReadHandleRecord, runs the
 * networks on that handle and finally passes it to Finalize. Every function
 * returns only when its work is done; none of them lets an exception escape.
 *
 * Plain C (C99) and C++. */
#ifndef VX_QM7RKPAWDL2NHYCE_H
#define VX_QM7RKPAWDL2NHYCE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes in float32 elements: frames x channels of each network's input and output. */
enum {
  VX_FFNN_INPUT_SIZE = 50 * 772,
  VX_FFNN_OUTPUT_SIZE = 50 * 1024,
  VX_CNN1_INPUT_SIZE = 1000 * 1033,
  VX_CNN1_OUTPUT_SIZE = 1000 * 3,
  VX_CNN2_INPUT_SIZE = 800 * 1036,
  VX_CNN2_OUTPUT_SIZE = 800 * 71,
  VX_DURNN_INPUT_SIZE = 50 * 786,
  VX_DURNN_OUTPUT_SIZE = 50 * 12
};

/* The handle record: the model identifier, then the voice handle in decimal digits,
 * right-aligned with spaces in a field of VX_HANDLE_FIELD_WIDTH characters. */
#define VX_MODEL_IDENTIFIER "vx_Qm7RkPaWdL2nHyce"
enum {
  VX_MODEL_IDENTIFIER_LENGTH = 19,
  VX_HANDLE_FIELD_WIDTH = 31,
  VX_HANDLE_RECORD_SIZE = VX_MODEL_IDENTIFIER_LENGTH + VX_HANDLE_FIELD_WIDTH
};

/* The most workers a voice takes. The pool's bookkeeping is made before any worker
 * starts and grows with the thread count (a 40 KB task queue per worker) and with its
 * square (the workers' steal orders): 1024 workers need about 45 MB of it. The pool's
 * wake-up counter holds fewer than 16,383 waiting workers in any case. */
enum { VX_MAX_THREAD_COUNT = 1024 };

/* Creates a voice whose thread pool has threadCount workers (1 to
 * VX_MAX_THREAD_COUNT) and writes its scrambled handle record into
 * recordBuffer[0..49] (no terminating zero). Returns 1, or 0 with nothing written
 * and nothing left behind when the voice cannot be created (a thread count out of
 * range included). */
int Initialize(int threadCount, unsigned char* recordBuffer);

/* Each run reads the network's whole input and writes its whole output; returns 1,
 * or 0 for a null handle (buffers untouched) or a failure inside the run. At most
 * one run of a given network of one voice may be in progress at a time. */
int RunFFNN(void* voice, const float* input, float* output);
int RunCNN1(void* voice, const float* input, float* output);
int RunCNN2(void* voice, const float* input, float* output);
int RunDURNN(void* voice, const float* input, float* output);

/* Destroys the voice and joins its worker threads; a null handle is ignored. */
void Finalize(void* voice);

/* Types of the six functions, for a host that resolves them by name. */
typedef int (*VxInitializeFunction)(int threadCount, unsigned char* recordBuffer);
typedef int (*VxRunFunction)(void* voice, const float* input, float* output);
typedef void (*VxFinalizeFunction)(void* voice);

/* The handle scrambler is a fixed, keyless byte transformation. Scrambled byte i is
 * made from plain character VxRecordSource(i) (a permutation of 0..49): XOR with a
 * position mask, add the previous scrambled byte, rotate left. The library applies
 * it; the host undoes it. */
static inline int VxRecordSource(int i) { return (i * 17) % VX_HANDLE_RECORD_SIZE; }
static inline unsigned char VxRecordMask(int i) { return (unsigned char)(0x3C + 29 * i); }
static inline int VxRecordRotation(int i) { return 1 + i % 7; }
enum { VX_RECORD_CHAIN_START = 0x5A };

/* The host's half of the scrambler: the plain 50 characters of a scrambled record. */
static inline void VxUnscrambleHandleRecord(const unsigned char record[VX_HANDLE_RECORD_SIZE],
                                            char text[VX_HANDLE_RECORD_SIZE]) {
  unsigned previous = VX_RECORD_CHAIN_START;
  int i = 0;
  for (i = 0; i < VX_HANDLE_RECORD_SIZE; ++i) {
    const unsigned scrambled = record[i];
    const int rotation = VxRecordRotation(i);
    unsigned plain = ((scrambled >> rotation) | (scrambled << (8 - rotation))) & 0xFFu;
    plain = ((plain - previous) & 0xFFu) ^ VxRecordMask(i);
    text[VxRecordSource(i)] = (char)plain;
    previous = scrambled;
  }
}

/* Undoes the scrambler and reads the voice handle from the record. Returns 1 and sets
 * *handle, or returns 0 and leaves *handle alone when the record is not one that
 * Initialize writes: wrong identifier, anything but spaces followed by at least one
 * decimal digit in the handle field, a value of 0 or one that does not fit a pointer. */
static inline int ReadHandleRecord(const unsigned char record[VX_HANDLE_RECORD_SIZE],
                                   void** handle) {
  static const char identifier[] = VX_MODEL_IDENTIFIER;
  char text[VX_HANDLE_RECORD_SIZE];
  uint64_t value = 0;
  int i = 0;
  int digits = 0;
  VxUnscrambleHandleRecord(record, text);
  for (i = 0; i < VX_MODEL_IDENTIFIER_LENGTH; ++i) {
    if (text[i] != identifier[i]) return 0;
  }
  for (i = VX_MODEL_IDENTIFIER_LENGTH; i < VX_HANDLE_RECORD_SIZE && text[i] == ' '; ++i) {
  }
  for (; i < VX_HANDLE_RECORD_SIZE; ++i, ++digits) {
    const int digit = text[i] - '0';
    if (digit < 0 || digit > 9) return 0;
    if (value > (UINT64_MAX - (uint64_t)digit) / 10u) return 0;
    value = value * 10u + (uint64_t)digit;
  }
  if (digits == 0 || value == 0 || (uint64_t)(uintptr_t)value != value) return 0;
  *handle = (void*)(uintptr_t)value;
  return 1;
}

#ifdef __cplusplus
}
#endif

#endif /* VX_QM7RKPAWDL2NHYCE_H */
