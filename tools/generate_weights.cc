// Writes a synthetic weight image: velunor_generate_weights <output file> [seed].
// The build calls it without a seed, so every build embeds the same bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/weight_synthesis.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s <output file> [seed]\n", argv[0]);
    return 2;
  }
  std::uint64_t seed = velunor::synthesis::kDefaultSeed;
  if (argc == 3) {
    char* end = nullptr;
    seed = std::strtoull(argv[2], &end, 0);
    if (end == argv[2] || *end != '\0') {
      std::fprintf(stderr, "%s: seed '%s' is not a number\n", argv[0], argv[2]);
      return 2;
    }
  }
  const std::vector<unsigned char> image = velunor::synthesis::SynthesiseImage(seed);
  const std::string path = argv[1];
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    return 1;
  }
  const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "%s: writing %s failed\n", argv[0], path.c_str());
    std::remove(path.c_str());
    return 1;
  }
  return 0;
}
