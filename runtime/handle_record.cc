/*
 * Formats a voice address as fixed-width text and scrambles it into the caller's buffer;
 * WriteHandleRecord runs both steps and checks the length between them.
 */
#include "runtime/handle_record.h"

#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>

namespace velunor {

std::string HandleRecordText(const void* voice) {
  std::ostringstream record;
  // The host's global locale may group digits ("94,607,094,611,664"), which the
  // host's reader refuses: the digits are always the classic locale's.
  record.imbue(std::locale::classic());
  record << VX_MODEL_IDENTIFIER;
  // Width lasts for one insertion only, so it is set after the identifier; spaces fill the left.
  record.width(VX_HANDLE_FIELD_WIDTH);
  record << static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(voice));
  return record.str();
}

void ScrambleHandleRecord(const char* text, unsigned char* scrambled) {
  unsigned previous = VX_RECORD_CHAIN_START;
  for (int i = 0; i < kHandleRecordSize; ++i) {
    const unsigned plain = static_cast<unsigned char>(text[VxRecordSource(i)]);
    const unsigned mixed = ((plain ^ VxRecordMask(i)) + previous) & 0xFFu;
    const int rotation = VxRecordRotation(i);
    // Rotates left within 8 bits: 0xB1 by 3 gives 0x588 | 0x05, masked to 0x8D.
    const unsigned rotated = ((mixed << rotation) | (mixed >> (8 - rotation))) & 0xFFu;
    scrambled[i] = static_cast<unsigned char>(rotated);
    // The next sum needs this output byte, so the index order matters.
    previous = rotated;
  }
}

bool WriteHandleRecord(const void* voice, unsigned char* recordBuffer) {
  const std::string text = HandleRecordText(voice);
  // Width pads but never truncates, so the length is checked before indexing.
  if (text.size() != static_cast<std::size_t>(kHandleRecordSize)) return false;
  unsigned char scrambled[kHandleRecordSize];
  ScrambleHandleRecord(text.data(), scrambled);
  std::memcpy(recordBuffer, scrambled, sizeof scrambled);
  return true;
}

}  // namespace velunor
