// Placeholder generator: an all-zero image of the right size.
#include <cstdio>
#include <vector>
#include "weights/weight_image.h"
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<unsigned char> image(velunor::kWeightImageBytes);
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  std::fwrite(image.data(), 1, image.size(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}
