// The validator refuses any image whose size, literal words or zero gaps differ from
// the layout, naming the first offset that differs, and accepts any values elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/program_run.h"
#include "weights/image_check.h"
#include "weights/image_manifest.h"
#include "weights/image_regions.h"
#include "weights/weight_image.h"

namespace velunor {
namespace {

using ToolResult = platform::ProgramResult;

// Starts the validator as a separate program with a single argument, so the tests judge it by its
// exit status and its output.
ToolResult RunValidator(const std::string& argument) {
  return platform::RunProgram({VELUNOR_VALIDATOR_FILE, {argument}, {}, {}, {}});
}

// The name goes into the file's path, so tests that may run together need different names. The
// caller removes the file once the validator has run.
std::string WriteTemporary(const char* name, const unsigned char* data, std::size_t size) {
  const std::string path = ::testing::TempDir() + "velunor_" + name + ".weights";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return path;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  return path;
}

class ValidatorTool : public ::testing::Test {
 protected:
  const unsigned char* image_ = EmbeddedWeightImage();
};

TEST_F(ValidatorTool, AcceptsTheBuildsImageFile) {
  const ToolResult result = RunValidator(VELUNOR_IMAGE_FILE);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");
}

TEST_F(ValidatorTool, RefusesAFileOneByteShort) {
  // One byte less leaves 235865623 bytes, numbered 0 to 235865622, so the first missing offset
  // equals the short file's size. That is the number expected in the message.
  const std::string path = WriteTemporary("short", image_, kWeightImageBytes - 1);
  const ToolResult result = RunValidator(path);
  std::remove(path.c_str());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("offset 235865623"), std::string::npos) << result.output;
}

TEST_F(ValidatorTool, RefusesOneFlippedLiteralBitNamingItsOffset) {
  std::vector<unsigned char> copy(image_, image_ + kWeightImageBytes);
  // The third byte of a four-byte single is changed. The message has to name that very byte, not
  // the start of the word that holds it.
  const std::size_t offset = image::At(image::kCnn2, cnn2_layout::kOutputQSingle[1]) + 2;
  copy[offset] ^= 0x01;
  const std::string path = WriteTemporary("flipped", copy.data(), copy.size());
  const ToolResult result = RunValidator(path);
  std::remove(path.c_str());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("offset " + std::to_string(offset)), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Q of channel 69"), std::string::npos) << result.output;
}

TEST_F(ValidatorTool, ListsEveryItemOfTheLayout) {
  const ToolResult result = RunValidator("--list");
  EXPECT_EQ(result.status, 0);
  std::size_t lines = 0;
  // Each newline adds one, so the count equals the manifest's size only if every item gets exactly
  // one line.
  for (char c : result.output) lines += c == '\n';
  EXPECT_EQ(lines, image::ImageManifest().size());
  // This row is the image's last literal: 0x0E0F0614 is 235865620, and its four bytes end the
  // image.
  EXPECT_NE(result.output.find("0x0E0F0614          4 literal           0x395E8083 DURNN pool: -C2"), std::string::npos);
}

// The same check in process, one changed byte at a time: the first difference is named.
TEST(ImageCheck, NamesTheFirstOffsetThatDiffers) {
  const unsigned char* embedded = EmbeddedWeightImage();
  std::vector<unsigned char> copy(embedded, embedded + kWeightImageBytes);
  struct Case {
    const char* what;
    std::size_t offset;
  };
  // Offsets reach into items: +12 is the fourth float of a 16-byte splat, +3 the last byte of a
  // word, and +4 + 11 skips the 3.0 single to land on the twelfth byte of the gap behind it.
  const Case cases[] = {
      {"CNN1 epsilon splat, lane 3", image::At(image::kCnn1, cnn1_layout::kEpsilonSplat) + 12},
      {"CNN1 abs mask, top byte", image::At(image::kCnn1, cnn1_layout::kAbsMaskSplat) + 3},
      {"CNN1 zero gap after 3.0", image::At(image::kCnn1, cnn1_layout::kThreeSingle) + 4 + 11},
      {"CNN2 zero gap after A", image::At(image::kCnn2, cnn2_layout::kOutputASharedSingle) + 4},
      {"CNN2 0.49 single", image::At(image::kCnn2, cnn2_layout::kSigmoidOffsetSingle)},
      {"DURNN zero gap after bB", image::At(image::kDurnn, durnn_layout::kBBZeroPad) + 5},
      {"DURNN zero gap after 1.0", image::At(image::kDurnn, durnn_layout::kOneZeroPad) + 7},
      {"DURNN last literal", kWeightImageBytes - 1},
  };
  for (const Case& c : cases) {
    // Flipping the same bit again after the check restores the copy, so each case starts from an
    // intact image and sees one difference only.
    copy[c.offset] ^= 0x80;
    const auto mismatch = image::FindFirstMismatch(copy.data(), copy.size());
    copy[c.offset] ^= 0x80;
    ASSERT_TRUE(mismatch.has_value()) << c.what;
    EXPECT_EQ(mismatch->offset, c.offset) << c.what << ": " << mismatch->message;
  }
  // Two differences: the lower one is named.
  const std::size_t low = image::At(image::kCnn1, cnn1_layout::kNineSplat);
  const std::size_t high = image::At(image::kDurnn, durnn_layout::kFive);
  // The higher offset is changed first, which shows that the answer follows the position in the
  // image and not the order of the changes.
  copy[high] ^= 1;
  copy[low] ^= 1;
  const auto mismatch = image::FindFirstMismatch(copy.data(), copy.size());
  ASSERT_TRUE(mismatch.has_value());
  EXPECT_EQ(mismatch->offset, low);
}

// A trained voice may hold any values outside the literals and zero gaps.
TEST(ImageCheck, AcceptsAnyValuesOutsideLiteralsAndGaps) {
  const std::unique_ptr<unsigned char[]> data(new unsigned char[kWeightImageBytes]);
  std::memset(data.get(), 0xA5, kWeightImageBytes);
  // The uniform fill must be refused as it stands. Without this step, the acceptance below could
  // also come from a check that accepts everything.
  EXPECT_TRUE(image::FindFirstMismatch(data.get(), kWeightImageBytes).has_value());
  const unsigned char* embedded = EmbeddedWeightImage();
  for (const image::ImageItem& item : image::ImageManifest())
    if (image::IsFixed(item.fill)) std::memcpy(data.get() + item.offset, embedded + item.offset, item.bytes);
  // Only the fixed items now hold the embedded bytes. The rest is still 0xA5, so acceptance means
  // that those values were not compared.
  const auto mismatch = image::FindFirstMismatch(data.get(), kWeightImageBytes);
  EXPECT_FALSE(mismatch.has_value()) << (mismatch ? mismatch->message : "");
}

TEST(ImageCheck, RefusesWrongSizes) {
  const unsigned char* embedded = EmbeddedWeightImage();
  // The remaining bytes all match, so the size alone causes the refusal. The offset named is the
  // first one missing.
  const auto shorter = image::FindFirstMismatch(embedded, kWeightImageBytes - 1);
  ASSERT_TRUE(shorter.has_value());
  EXPECT_EQ(shorter->offset, kWeightImageBytes - 1);
  std::vector<unsigned char> longer(embedded, embedded + kWeightImageBytes);
  // The extra byte follows a complete, matching image, so the offset named is the first one past
  // the expected end.
  longer.push_back(0);
  const auto tooLong = image::FindFirstMismatch(longer.data(), longer.size());
  ASSERT_TRUE(tooLong.has_value());
  EXPECT_EQ(tooLong->offset, kWeightImageBytes);
  EXPECT_TRUE(image::FindFirstMismatch(embedded, 0).has_value());
}

}  // namespace
}  // namespace velunor
