// The handle record: how Initialize tells the host the address of its new voice.
// The plain text is the model identifier followed by the address in decimal,
// right-aligned in a 31-character field; the host receives it scrambled (the
// inverse is ReadHandleRecord in the public header).
#pragma once

#include <string>

#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor {

inline constexpr int kHandleRecordSize = VX_HANDLE_RECORD_SIZE;

// The plain record text of a voice address. Throws std::bad_alloc when memory runs out.
std::string HandleRecordText(const void* voice);

// The handle scrambler: kHandleRecordSize plain characters to as many bytes.
void ScrambleHandleRecord(const char* text, unsigned char* scrambled);

// Writes the scrambled record of voice into bytes 0 to 49 of recordBuffer and
// returns true; writes nothing and returns false when the text is not exactly 50
// characters long. Throws std::bad_alloc, before writing anything, when the text
// cannot be built.
bool WriteHandleRecord(const void* voice, unsigned char* recordBuffer);

}  // namespace velunor
