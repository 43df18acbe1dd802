// Eigen's contraction kernel for float, replaced so that each block product goes
// to the GEMM library (ColumnMajorSgemm) unless TENSORFLOW_USE_CUSTOM_CONTRACTION_KERNEL
// selects Eigen's own kernel. Eigen keeps the blocking and the split over the
// thread pool; this kernel only packs a block of each operand and multiplies them.
//
// Include right after the Tensor module, and in every translation unit that
// instantiates a float tensor contraction: a unit without it would instantiate
// Eigen's primary template under the same name.
#pragma once

#include <cstring>
#include <vector>

#include <unsupported/Eigen/CXX11/Tensor>

#include "runtime/xla/contraction_kernel_switch.h"
#include "runtime/xla/dnnl_gemm.h"

namespace Eigen {
namespace internal {

// Both paths share the packed-block memory (Eigen's allocator, sized bm x bk and
// bk x bn) but not its layout: the GEMM path packs plain column-major blocks, the
// Eigen path its own panel format. The switch is fixed for the process, so a block
// is always read by the path that packed it.
template <typename StorageIndex, typename OutputMapper, typename LhsMapper, typename RhsMapper>
struct TensorContractionKernel<float, float, float, StorageIndex, OutputMapper, LhsMapper,
                               RhsMapper> {
  // The GEMM overwrites with beta 0 on the first slice of the contracted axis,
  // which spares the evaluator a separate zeroing pass over the output.
  enum { HasBeta = true };

  EIGEN_DEVICE_FUNC
  TensorContractionKernel(StorageIndex m_, StorageIndex k_, StorageIndex n_, StorageIndex bm_,
                          StorageIndex bk_, StorageIndex bn_)
      : m(m_), k(k_), n(n_), bm(bm_), bk(bk_), bn(bn_), useGemm(xla::UseCustomContractionKernel()) {}

  typedef float* LhsBlock;
  typedef float* RhsBlock;

  typedef TensorContractionBlockMemAllocator<float, float> BlockMemAllocator;
  typedef typename BlockMemAllocator::BlockMemHandle BlockMemHandle;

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
  EIGEN_DEVICE_FUNC BlockMemHandle allocate(Device& d, LhsBlock* lhs_block, RhsBlock* rhs_block) {
    return BlockMemAllocator::allocate(d, bm, bk, bn, lhs_block, rhs_block);
  }

  template <typename Device>
  EIGEN_DEVICE_FUNC BlockMemHandle allocateSlices(Device& d, const StorageIndex num_lhs,
                                                  const StorageIndex num_rhs,
                                                  const StorageIndex num_slices,
                                                  std::vector<LhsBlock>* lhs_blocks,
                                                  std::vector<RhsBlock>* rhs_blocks) {
    return BlockMemAllocator::allocateSlices(d, bm, bk, bn, num_lhs, num_rhs, num_slices,
                                             lhs_blocks, rhs_blocks);
  }

  template <typename Device>
  EIGEN_DEVICE_FUNC static void deallocate(Device& d, BlockMemHandle handle) {
    BlockMemAllocator::deallocate(d, handle);
  }

  // rows x depth, column-major with leading dimension rows.
  EIGEN_DONT_INLINE void packLhs(LhsBlock* lhsBlock,
                                 const typename LhsMapper::SubMapper& data_mapper,
                                 const StorageIndex depth, const StorageIndex rows) {
    if (!useGemm) {
      EigenLhsPacker()(*lhsBlock, data_mapper, depth, rows, /*stride*/ 0, /*offset*/ 0);
      return;
    }
    PackColumnMajor(*lhsBlock, data_mapper, rows, depth);
  }

  // depth x cols, column-major with leading dimension depth.
  EIGEN_DONT_INLINE void packRhs(RhsBlock* rhsBlock,
                                 const typename RhsMapper::SubMapper& data_mapper,
                                 const StorageIndex depth, const StorageIndex cols) {
    if (!useGemm) {
      EigenRhsPacker()(*rhsBlock, data_mapper, depth, cols);
      return;
    }
    PackColumnMajor(*rhsBlock, data_mapper, depth, cols);
  }

  EIGEN_DONT_INLINE void invoke(const OutputMapper& output_mapper, const LhsBlock& lhsBlock,
                                const RhsBlock& rhsBlock, const StorageIndex rows,
                                const StorageIndex depth, const StorageIndex cols,
                                const float alpha, const float beta) {
    if (rows == 0 || cols == 0) return;
    if (useGemm) {
      const char transpose = 'N';
      const std::int64_t m64 = rows, n64 = cols, k64 = depth;
      const std::int64_t lda = rows, ldb = depth, ldc = output_mapper.stride();
      xla::ColumnMajorSgemm(&transpose, &transpose, &m64, &n64, &k64, &alpha, lhsBlock, &lda,
                            rhsBlock, &ldb, &beta, &output_mapper(0, 0), &ldc);
      return;
    }
    // Eigen's kernel accumulates only: a first slice starts from zero.
    if (beta == 0.0f) {
      for (StorageIndex j = 0; j < cols; ++j)
        std::memset(&output_mapper(0, j), 0, sizeof(float) * static_cast<std::size_t>(rows));
    }
    static const int kComputeStrideFromBlockDimensions = -1;
    EigenGebpKernel()(output_mapper, lhsBlock, rhsBlock, rows, depth, cols, alpha,
                      /*strideA*/ kComputeStrideFromBlockDimensions,
                      /*strideB*/ kComputeStrideFromBlockDimensions,
                      /*offsetA*/ 0, /*offsetB*/ 0);
  }

 private:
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
