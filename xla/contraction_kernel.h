// Eigen's contraction kernel for float, replaced so that each block product goes
// to the GEMM library (ColumnMajorSgemm) unless TENSORFLOW_USE_CUSTOM_CONTRACTION_KERNEL
// selects Eigen's own kernel. Eigen keeps the blocking and the split over the
// thread pool; this kernel only prepares a block of each operand (packed, or read in
// place where the operand is dense) and multiplies them.
//
// This is the one header through which the library reaches Eigen's Tensor module: a
// translation unit that instantiated a float contraction without this specialisation
// in sight would instantiate Eigen's primary template under the same name, and the
// linker would keep either. So every other file includes this header instead of the
// module (tests/eigen_tensor_includes.cmake fails the suite otherwise).
#pragma once

#include <cstring>
#include <vector>

#include <unsupported/Eigen/CXX11/Tensor>

#include "xla/contraction_kernel_switch.h"
#include "xla/dnnl_gemm.h"

namespace Eigen {
namespace internal {

// Both paths share the packed-block memory (sized bm x bk and bk x bn, as Eigen's
// allocator sizes it) but not its layout: the GEMM path packs plain column-major
// blocks, the Eigen path its own panel format. The switch is fixed for the process,
// so a block is always read by the path that packed it.
template <typename StorageIndex, typename OutputMapper, typename LhsMapper, typename RhsMapper>
struct TensorContractionKernel<float, float, float, StorageIndex, OutputMapper, LhsMapper,
                               RhsMapper> {
  // The GEMM overwrites with beta 0 on the first slice of the contracted axis,
  // which spares the evaluator a separate zeroing pass over the output.
  enum { HasBeta = true };

  EIGEN_DEVICE_FUNC
  TensorContractionKernel(StorageIndex m_, StorageIndex k_, StorageIndex n_, StorageIndex bm_,
                          StorageIndex bk_, StorageIndex bn_)
      : m(m_), k(k_), n(n_), bm(bm_), bk(bk_), bn(bn_),
        useGemm(xla::UseCustomContractionKernel()) {}

  // A block is either packed into its own memory or, on the GEMM path, read in place
  // where the operand is a dense matrix in memory (a plain tensor map): then no copy
  // is made at all and the GEMM gets the operand's own pointer and leading dimension.
  struct Block {
    float* packed = nullptr;        // rows x cols, column-major, leading dimension rows
    const float* direct = nullptr;  // in place when set
    StorageIndex leadingDimension = 0;
    bool transposed = false;  // the in-place block is stored row-major
  };
  typedef Block LhsBlock;
  typedef Block RhsBlock;
  typedef void* BlockMemHandle;

  typedef typename internal::gebp_traits<float, float> Traits;
  typedef internal::gemm_pack_lhs<float, StorageIndex, typename LhsMapper::SubMapper, Traits::mr,
                                  Traits::LhsProgress, typename Traits::LhsPacket4Packing,
                                  ColMajor>
      EigenLhsPacker;
  typedef internal::gemm_pack_rhs<float, StorageIndex, typename RhsMapper::SubMapper, Traits::nr,
                                  ColMajor>
      EigenRhsPacker;
  typedef internal::gebp_kernel<float, float, StorageIndex, OutputMapper, Traits::mr, Traits::nr,
                                /*ConjugateLhs*/ false, /*ConjugateRhs*/ false>
      EigenGebpKernel;

  template <typename Device>
  BlockMemHandle allocate(Device& d, LhsBlock* lhs_block, RhsBlock* rhs_block) {
    char* memory = static_cast<char*>(d.allocate(LhsBytes() + RhsBytes()));
    *lhs_block = LhsBlock();
    *rhs_block = RhsBlock();
    lhs_block->packed = reinterpret_cast<float*>(memory);
    rhs_block->packed = reinterpret_cast<float*>(memory + LhsBytes());
    return memory;
  }

  template <typename Device>
  BlockMemHandle allocateSlices(Device& d, const StorageIndex num_lhs, const StorageIndex num_rhs,
                                const StorageIndex num_slices, std::vector<LhsBlock>* lhs_blocks,
                                std::vector<RhsBlock>* rhs_blocks) {
    char* memory = static_cast<char*>(
        d.allocate((num_lhs * LhsBytes() + num_rhs * RhsBytes()) * num_slices));
    char* next = memory;
    for (StorageIndex slice = 0; slice < num_slices; ++slice) {
      if (num_lhs > 0) lhs_blocks[slice].resize(num_lhs);
      for (StorageIndex i = 0; i < num_lhs; ++i, next += LhsBytes()) {
        lhs_blocks[slice][i] = LhsBlock();
        lhs_blocks[slice][i].packed = reinterpret_cast<float*>(next);
      }
      if (num_rhs > 0) rhs_blocks[slice].resize(num_rhs);
      for (StorageIndex i = 0; i < num_rhs; ++i, next += RhsBytes()) {
        rhs_blocks[slice][i] = RhsBlock();
        rhs_blocks[slice][i].packed = reinterpret_cast<float*>(next);
      }
    }
    return memory;
  }

  template <typename Device>
  static void deallocate(Device& d, BlockMemHandle handle) {
    d.deallocate(handle);
  }

  // rows x depth, column-major with leading dimension rows.
  EIGEN_DONT_INLINE void packLhs(LhsBlock* lhsBlock,
                                 const typename LhsMapper::SubMapper& data_mapper,
                                 const StorageIndex depth, const StorageIndex rows) {
    if (!useGemm) {
      EigenLhsPacker()(lhsBlock->packed, data_mapper, depth, rows, /*stride*/ 0, /*offset*/ 0);
      return;
    }
    Prepare(lhsBlock, data_mapper, rows, depth);
  }

  // depth x cols, column-major with leading dimension depth.
  EIGEN_DONT_INLINE void packRhs(RhsBlock* rhsBlock,
                                 const typename RhsMapper::SubMapper& data_mapper,
                                 const StorageIndex depth, const StorageIndex cols) {
    if (!useGemm) {
      EigenRhsPacker()(rhsBlock->packed, data_mapper, depth, cols);
      return;
    }
    Prepare(rhsBlock, data_mapper, depth, cols);
  }

  EIGEN_DONT_INLINE void invoke(const OutputMapper& output_mapper, const LhsBlock& lhsBlock,
                                const RhsBlock& rhsBlock, const StorageIndex rows,
                                const StorageIndex depth, const StorageIndex cols,
                                const float alpha, const float beta) {
    if (rows == 0 || cols == 0) return;
    if (useGemm) {
      const char transa = lhsBlock.direct != nullptr && lhsBlock.transposed ? 'T' : 'N';
      const char transb = rhsBlock.direct != nullptr && rhsBlock.transposed ? 'T' : 'N';
      const std::int64_t m64 = rows, n64 = cols, k64 = depth;
      const std::int64_t lda = lhsBlock.direct != nullptr ? lhsBlock.leadingDimension : rows;
      const std::int64_t ldb = rhsBlock.direct != nullptr ? rhsBlock.leadingDimension : depth;
      const std::int64_t ldc = output_mapper.stride();
      xla::ColumnMajorSgemm(&transa, &transb, &m64, &n64, &k64, &alpha,
                            lhsBlock.direct != nullptr ? lhsBlock.direct : lhsBlock.packed, &lda,
                            rhsBlock.direct != nullptr ? rhsBlock.direct : rhsBlock.packed, &ldb,
                            &beta, &output_mapper(0, 0), &ldc);
      return;
    }
    // Eigen's kernel accumulates only: a first slice starts from zero.
    if (beta == 0.0f) {
      for (StorageIndex j = 0; j < cols; ++j)
        std::memset(&output_mapper(0, j), 0, sizeof(float) * static_cast<std::size_t>(rows));
    }
    static const int kComputeStrideFromBlockDimensions = -1;
    EigenGebpKernel()(output_mapper, lhsBlock.packed, rhsBlock.packed, rows, depth, cols, alpha,
                      /*strideA*/ kComputeStrideFromBlockDimensions,
                      /*strideB*/ kComputeStrideFromBlockDimensions,
                      /*offsetA*/ 0, /*offsetB*/ 0);
  }

 private:
  // Sizes of the packed blocks, each rounded up to Eigen's alignment.
  std::size_t LhsBytes() const { return AlignedBytes(bm * bk); }
  std::size_t RhsBytes() const { return AlignedBytes(bk * bn); }
  static std::size_t AlignedBytes(StorageIndex floats) {
    const std::size_t align = EIGEN_MAX_ALIGN_BYTES > 0 ? EIGEN_MAX_ALIGN_BYTES : 1;
    return (sizeof(float) * static_cast<std::size_t>(floats) + align - 1) / align * align;
  }

  // Points the block at the operand in place when the operand is dense in memory
  // with one of its axes contiguous, else packs it.
  template <typename SubMapper>
  static void Prepare(Block* block, const SubMapper& mapper, const StorageIndex rows,
                      const StorageIndex cols) {
    block->direct = nullptr;
    if constexpr (SubMapper::ParentMapper::DirectOffsets) {
      if (FindInPlace(block, mapper, rows, cols)) return;
    }
    PackColumnMajor(block->packed, mapper, rows, cols);
  }

  // A sub-block of a plain tensor map: element (i, j) lies at an affine offset.
  template <typename SubMapper>
  static bool FindInPlace(Block* block, const SubMapper& mapper, const StorageIndex rows,
                          const StorageIndex cols) {
    const auto& base = mapper.base_mapper();
    // With direct offsets the sub-block's origin is already baked into the base.
    const StorageIndex r0 = SubMapper::UseDirectOffsets ? 0 : mapper.vert_offset();
    const StorageIndex c0 = SubMapper::UseDirectOffsets ? 0 : mapper.horiz_offset();
    const StorageIndex origin = base.computeIndex(r0, c0);
    const StorageIndex down = rows > 1 ? base.computeIndex(r0 + 1, c0) - origin : 1;
    const StorageIndex across = cols > 1 ? base.computeIndex(r0, c0 + 1) - origin : rows;
    const StorageIndex corner = base.computeIndex(r0 + rows - 1, c0 + cols - 1);
    if (corner != origin + (rows - 1) * down + (cols - 1) * across) return false;
    if (down == 1 && across >= rows) {
      block->transposed = false;
      block->leadingDimension = across;
    } else if (across == 1 && down >= cols) {
      block->transposed = true;
      block->leadingDimension = down;
    } else {
      return false;
    }
    block->direct = base.tensor().data() + origin;
    return true;
  }

  // Copies a rows x cols view into a dense column-major block, a packet at a time
  // down each column where the mapper allows it.
  template <typename SubMapper>
  static void PackColumnMajor(float* block, const SubMapper& mapper, const StorageIndex rows,
                              const StorageIndex cols) {
    typedef typename internal::packet_traits<float>::type Packet;
    const StorageIndex packetSize = internal::packet_traits<float>::size;
    const StorageIndex packetRows = rows - rows % packetSize;
    for (StorageIndex j = 0; j < cols; ++j) {
      float* column = block + j * rows;
      StorageIndex i = 0;
      for (; i < packetRows; i += packetSize)
        internal::pstoreu(column + i, mapper.template loadPacket<Packet>(i, j));
      for (; i < rows; ++i) column[i] = mapper(i, j);
    }
  }

  const StorageIndex m;
  const StorageIndex k;
  const StorageIndex n;
  const StorageIndex bm;
  const StorageIndex bk;
  const StorageIndex bn;
  const bool useGemm;
};

}  // namespace internal
}  // namespace Eigen
