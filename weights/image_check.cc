#include "weights/image_check.h"

#include <cstdio>
#include <cstring>

#include "weights/image_manifest.h"
#include "weights/image_regions.h"

namespace velunor::image {
namespace {

std::string HexWord(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", word);
  return text;
}

std::string where(std::size_t offset) {
  char text[64];
  std::snprintf(text, sizeof text, "offset %zu (0x%zX)", offset, offset);
  return text;
}

}  // namespace

std::optional<ImageMismatch> FindFirstMismatch(const unsigned char* data, std::size_t size) {
  const std::size_t common = size < kImageBytes ? size : kImageBytes;
  for (const ImageItem& item : ImageManifest()) {
    if (!IsFixed(item.fill)) continue;
    const std::uint32_t expected = item.fill == Fill::kLiteral ? item.bits : 0;
    for (std::size_t at = item.offset; at < item.offset + item.bytes; at += 4) {
      const unsigned char* want = reinterpret_cast<const unsigned char*>(&expected);
      std::size_t byte = at;
      while (byte < at + 4 && byte < common && data[byte] == want[byte - at]) ++byte;
      if (byte == at + 4 || byte >= common) continue;  // equal, or cut short: reported below
      std::uint32_t found = 0;
      std::memcpy(&found, data + at, at + 4 <= common ? 4 : common - at);
      return ImageMismatch{byte, where(byte) + ": word " + HexWord(found) + ", expected " + HexWord(expected) +
                                     " (" + item.name + ")"};
    }
  }
  if (size != kImageBytes) {
    const std::string sizes = std::to_string(size) + " bytes, expected " + std::to_string(kImageBytes);
    return ImageMismatch{common, where(common) + ": " + (size < kImageBytes ? "file ends early, " : "file too long, ") +
                                     sizes};
  }
  return std::nullopt;
}

}  // namespace velunor::image
