#include "xla/tiled_product.h"

#include "xla/thread_pool_device.h"

#include "xla/contraction_kernel_switch.h"
#include "xla/pool_tiles.h"

namespace xla {
namespace {

struct Product {
  std::int64_t m, n, k;
  Operand a, b;
  float* c;
  std::int64_t ldc;
  bool alongColumns;  // tiles of columns of C (they read all of A), else of rows
  TileCut cut;
  // Eigen's kernel only: the operand every tile reads, packed once, then each
  // tile's own packed part of the other operand, at k x its first row or column.
  float* sharedPacked;
  float* ownPacked;

  std::int64_t length() const { return alongColumns ? n : m; }
  std::int64_t other() const { return alongColumns ? m : n; }

  bool GemmTile(std::int64_t tile) const {
    const std::int64_t start = cut.Start(tile), count = cut.Length(tile, length());
    if (alongColumns) return GemmBlockProduct(m, count, k, a, b.At(0, start), c + start * ldc, ldc, false);
    return GemmBlockProduct(count, n, k, a.At(start, 0), b, c + start, ldc, false);
  }

  void PackShared() const {
    if (alongColumns) {
      PackLeftOperand(sharedPacked, a, m, k);
    } else {
      PackRightOperand(sharedPacked, b, k, n);
    }
  }

  bool EigenTile(std::int64_t tile) const {
    const std::int64_t start = cut.Start(tile), count = cut.Length(tile, length());
    float* own = ownPacked + start * k;
    if (alongColumns) {
      PackRightOperand(own, b.At(0, start), k, count);
      ZeroBlock(m, count, c + start * ldc, ldc);
      EigenBlockProduct(m, count, k, sharedPacked, own, c + start * ldc, ldc);
    } else {
      PackLeftOperand(own, a.At(start, 0), count, k);
      ZeroBlock(count, n, c + start, ldc);
      EigenBlockProduct(count, n, k, own, sharedPacked, c + start, ldc);
    }
    return true;
  }
};

}  // namespace

std::size_t TiledProductWorkspaceFloats(std::int64_t m, std::int64_t n, std::int64_t k) {
  if (UseCustomContractionKernel()) return 0;
  // A tile's own part starts at k x a multiple of the tile granule: aligned.
  static_assert(kTileGranule % kPackedAlignmentFloats == 0);
  return AlignedFloats(static_cast<std::size_t>(m * k)) + AlignedFloats(static_cast<std::size_t>(k * n));
}

bool TiledProduct(const Eigen::ThreadPoolDevice& device, std::int64_t m, std::int64_t n, std::int64_t k,
                  const Operand& a, const Operand& b, float* c, std::int64_t ldc, float* workspace) {
  Product p{m, n, k, a, b, c, ldc, n >= m, {}, nullptr, nullptr};
  const bool gemm = UseCustomContractionKernel();
  // Tiles of rows start after the left operand's alignment lead, so each reads it
  // off the slow boundary.
  const std::int64_t lead = gemm && !p.alongColumns ? AlignmentLead(a) : 0;
  p.cut = CutIntoTiles(p.length(), static_cast<double>(m) * static_cast<double>(n) * static_cast<double>(k),
                       device.numThreads(), lead);
  if (gemm) {
    return RunTiles(device, p.cut, [&p](std::int64_t tile) { return p.GemmTile(tile); });
  }
  p.sharedPacked = workspace;
  p.ownPacked = workspace + AlignedFloats(static_cast<std::size_t>(k * p.other()));
  p.PackShared();
  return RunTiles(device, p.cut, [&p](std::int64_t tile) { return p.EigenTile(tile); });
}

}  // namespace xla
