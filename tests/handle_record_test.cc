// The handle record as the host receives it: the scrambler and its inverse in the
// public header, the record that Initialize writes, and the records the host refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/handle_record.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor {
namespace {

// The tests check the handle record from both ends: what the library writes, and what a host's
// reader accepts. RecordText builds the expected text independently of HandleRecordText, and
// Scrambled puts it in the form ReadHandleRecord takes, so the reader can also be given malformed
// texts. Addresses in the text tests are plain numbers that are not dereferenced; only the test
// that calls Initialize holds a real voice, which it runs before finalizing. The locale fixture
// changes process-wide state and puts it back after each of its tests.
struct Record {
  unsigned char bytes[kHandleRecordSize];
};

Record Scrambled(const std::string& text) {
  // The scrambler gets a bare pointer and no length, so a text of the wrong size has to be caught
  // here.
  EXPECT_EQ(text.size(), static_cast<std::size_t>(kHandleRecordSize));
  Record record;
  ScrambleHandleRecord(text.data(), record.bytes);
  return record;
}

std::string RecordText(const std::string& field) {
  // The field may have at most VX_HANDLE_FIELD_WIDTH characters, or the unsigned subtraction
  // wraps. With a width of 31, "4096" gets 27 spaces before it.
  return VX_MODEL_IDENTIFIER + std::string(VX_HANDLE_FIELD_WIDTH - field.size(), ' ') + field;
}

TEST(HandleScrambler, IsUndoneByTheHostsInverseForAnyText) {
  // The fixed seed repeats the same texts in every run, so a reported trial number can be
  // reproduced.
  std::mt19937 random(7);
  for (int trial = 0; trial < 1000; ++trial) {
    std::string text(kHandleRecordSize, '\0');
    for (char& c : text) c = static_cast<char>(random());
    const Record record = Scrambled(text);
    char back[kHandleRecordSize];
    VxUnscrambleHandleRecord(record.bytes, back);
    // Random text can contain zero bytes, so the length is passed explicitly; a C string
    // comparison would stop early.
    ASSERT_EQ(std::string(back, kHandleRecordSize), text) << "trial " << trial;
  }
}

TEST(HandleScrambler, HidesThePlainText) {
  const std::string text = RecordText("140737488355328");
  const Record record = Scrambled(text);
  const std::string scrambled(reinterpret_cast<const char*>(record.bytes), kHandleRecordSize);
  EXPECT_EQ(scrambled.find("vx_Q"), std::string::npos);
  EXPECT_NE(std::memcmp(record.bytes, text.data(), kHandleRecordSize), 0);
}

TEST(HandleRecordText, IsTheIdentifierAndTheAddressRightAlignedIn31Characters) {
  struct Case {
    std::uintptr_t address;
    std::string field;
  };
  const Case cases[] = {
      {1, std::string(30, ' ') + "1"},
      {1234567890123u, std::string(18, ' ') + "1234567890123"},  // 13 digits, 18 spaces
      {UINTPTR_MAX, std::string(11, ' ') + "18446744073709551615"},
  };
  for (const Case& c : cases) {
    const std::string text = HandleRecordText(reinterpret_cast<const void*>(c.address));
    EXPECT_EQ(text, VX_MODEL_IDENTIFIER + c.field);
    void* handle = nullptr;
    ASSERT_EQ(ReadHandleRecord(Scrambled(text).bytes, &handle), 1) << text;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(handle), c.address);
  }
}

// A host's global locale with digit grouping, as std::locale("") gives under
// en_US.UTF-8; built from a facet so that no installed locale is needed.
struct GroupingPunctuation : std::numpunct<char> {
  char do_thousands_sep() const override { return ','; }
  // The character's value is the group size, 3, not the digit '3'; the last size given repeats for
  // all higher groups.
  std::string do_grouping() const override { return "\3"; }
};

class GroupingGlobalLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // The locale owns the facet and deletes it, so there is no matching delete. The call returns
    // the former global locale, which TearDown needs.
    previous_ = std::locale::global(std::locale(std::locale::classic(), new GroupingPunctuation));
  }
  void TearDown() override { std::locale::global(previous_); }

 private:
  std::locale previous_;
};

TEST_F(GroupingGlobalLocale, LeavesTheRecordsDigitsPlain) {
  // A stream takes the global locale when it is constructed, so this one shows that grouping is
  // really in force; otherwise the check below would prove nothing.
  std::ostringstream grouped;
  grouped << 1234567890123u;
  ASSERT_EQ(grouped.str(), "1,234,567,890,123") << "the locale does not group";
  const std::string text = HandleRecordText(reinterpret_cast<const void*>(std::uintptr_t{1234567890123u}));
  EXPECT_EQ(text, RecordText("1234567890123"));
}

TEST_F(GroupingGlobalLocale, HostReadsTheRecordRunsTheVoiceAndFinalizesIt) {
  unsigned char record[kHandleRecordSize];
  ASSERT_EQ(Initialize(1, record), 1);
  void* voice = nullptr;
  ASSERT_EQ(ReadHandleRecord(record, &voice), 1);
  std::vector<float> input(VX_DURNN_INPUT_SIZE, 0.25f);
  // Starting from -1 means an output left unwritten fails the check for a positive value.
  std::vector<float> output(VX_DURNN_OUTPUT_SIZE, -1.0f);
  EXPECT_EQ(RunDURNN(voice, input.data(), output.data()), 1);
  EXPECT_GT(output.front(), 0.0f);
  Finalize(voice);
}

TEST(WriteHandleRecord, WritesExactlyFiftyBytesAndNoTerminator) {
  unsigned char buffer[kHandleRecordSize + 8];
  // With a nonzero fill, even a single terminating zero at index 50 would show in the guard bytes.
  std::memset(buffer, 0xA7, sizeof buffer);
  const void* voice = reinterpret_cast<const void*>(std::uintptr_t{0x7f12345678a0});
  ASSERT_TRUE(WriteHandleRecord(voice, buffer));
  for (std::size_t i = kHandleRecordSize; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xA7) << i;
  void* handle = nullptr;
  ASSERT_EQ(ReadHandleRecord(buffer, &handle), 1);
  EXPECT_EQ(handle, voice);
}

TEST(ReadHandleRecord, RefusesRecordsThatInitializeNeverWrites) {
  struct Case {
    const char* what;
    std::string text;
  };
  std::string wrongIdentifier = RecordText("4096");
  wrongIdentifier[3] = 'q';
  std::string digitBeforeSpaces = RecordText("4096");
  // This replaces the first padding space, giving '1', 26 spaces and "4096".
  digitBeforeSpaces[VX_MODEL_IDENTIFIER_LENGTH] = '1';
  // The two oversized numbers differ: wrapping at 64 bits would turn 18446744073709551616 into 0,
  // which the zero rule refuses anyway, while the 23 nines would wrap to a nonzero value.
  const Case cases[] = {
      {"identifier changed", wrongIdentifier},
      {"no digit at all", RecordText("")},
      {"a digit, then spaces", digitBeforeSpaces},
      {"a space between digits", RecordText("40 96")},
      {"a sign", RecordText("+4096")},
      {"a hexadecimal prefix", RecordText("0x1000")},
      {"a letter", RecordText("40a6")},
      {"a terminator in the field", RecordText(std::string("40\0" "96", 5))},
      {"zero", RecordText("0")},
      {"one past 64 bits", RecordText("18446744073709551616")},
      {"far past 64 bits", RecordText("99999999999999999999999")},
  };
  for (const Case& c : cases) {
    // A nonnull starting value reveals both a partly parsed address and a null stored on refusal.
    void* handle = reinterpret_cast<void*>(std::uintptr_t{0x1234});
    EXPECT_EQ(ReadHandleRecord(Scrambled(c.text).bytes, &handle), 0) << c.what;
    EXPECT_EQ(handle, reinterpret_cast<void*>(std::uintptr_t{0x1234})) << c.what << ": handle changed";
  }
}

TEST(ReadHandleRecord, RefusesAPlainRecordThatWasNotScrambled) {
  // The text itself is well formed, so only the skipped scrambling can cause the refusal.
  const std::string text = RecordText("4096");
  Record plain;
  std::memcpy(plain.bytes, text.data(), kHandleRecordSize);
  void* handle = nullptr;
  EXPECT_EQ(ReadHandleRecord(plain.bytes, &handle), 0);
}

}  // namespace
}  // namespace velunor
