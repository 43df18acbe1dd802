// Checks a weight image before it is embedded: velunor_validate_weights <file>.
// Exits 0 when the file has the exact size and every literal word and zero gap of the
// layout; otherwise names the first offset that differs and exits 1.
#include <cstdio>
#include <vector>

#include "weights/image_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <weight image>\n", argv[0]);
    return 2;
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
