// Checks a weight image before it is embedded: velunor_validate_weights <file>.
// Exits 0 when the file has the exact size and every literal word and zero gap of the
// layout; otherwise names the first offset that differs and exits 1.
// velunor_validate_weights --list prints the layout: one item a line, in offset order
// (image offset, bytes, kind, literal bits, name), for whoever writes an image.
#include <cstdio>
#include <cstring>
#include <vector>

#include "weights/image_check.h"
#include "weights/image_manifest.h"

namespace {

void ListLayout() {
  for (const velunor::image::ImageItem& item : velunor::image::ImageManifest()) {
    std::printf("0x%08zX %10zu %-17s", item.offset, item.bytes, velunor::image::FillName(item.fill));
    if (item.fill == velunor::image::Fill::kLiteral)
      std::printf(" 0x%08X", item.bits);
    else
      std::printf("           ");
    std::printf(" %s\n", item.name.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <weight image> | --list\n", argv[0]);
    return 2;
  }
  if (std::strcmp(argv[1], "--list") == 0) {
    ListLayout();
    return 0;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> data;
  bool failed = std::fseek(file, 0, SEEK_END) != 0;
  const long size = failed ? -1 : std::ftell(file);
  failed = failed || size < 0 || std::fseek(file, 0, SEEK_SET) != 0;
  if (!failed) {
    data.resize(static_cast<std::size_t>(size));
    failed = std::fread(data.data(), 1, data.size(), file) != data.size();
  }
  std::fclose(file);
  if (failed) {
    std::fprintf(stderr, "%s: reading %s failed\n", argv[0], argv[1]);
    return 1;
  }
  if (const auto mismatch = velunor::image::FindFirstMismatch(data.data(), data.size())) {
    std::fprintf(stderr, "%s: %s is not a valid weight image: %s\n", argv[0], argv[1], mismatch->message.c_str());
    return 1;
  }
  return 0;
}
