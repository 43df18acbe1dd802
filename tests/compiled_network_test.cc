// The compiled-function base and the four compiled networks: descriptors built once,
// buffer tables and blocks laid out by the 64-byte rule, the parameter entry, the
// result tuple and the call of the entry function.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "graphs/buffer_roles.h"
#include "graphs/entry_functions.h"
#include "runtime/compiled_networks.h"

namespace velunor {
namespace {

using tensorflow::CompiledNetworkDescriptor;
using tensorflow::XlaCompiledCpuFunction;
using xla::cpu_function_runtime::BufferDescription;
using xla::cpu_function_runtime::BufferKind;
using Mode = XlaCompiledCpuFunction::AllocMode;

// This mode gives the parameter a slice of the block; the other leaves its table entry null until
// the caller sets it.
constexpr Mode kWithParameters = Mode::kParametersResultsAndTemporaries;
constexpr Mode kWithoutParameters = Mode::kResultsAndTemporariesOnly;

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// A slice: buffer index and its offset in the block of allocation mode 0.
struct Slice {
  int buffer;
  std::uintptr_t offset;
};

// Checks the listed slices against the block and expects a null entry for every other buffer, so a
// buffer that gains or loses memory is noticed either way. The slices must be listed by rising
// offset, because the last one is used to find the end of the block.
template <class Network>
void ExpectLayout(const std::vector<Slice>& slices, std::size_t blockBytes) {
  Network network(kWithParameters);
  const std::size_t count = Network::SharedDescriptor().bufferCount;
  const std::uintptr_t block = Address(network.buffer_block());
  ASSERT_NE(block, 0u);
  EXPECT_EQ(block % 64, 0u);
  std::set<int> sliced;
  for (const Slice& slice : slices) {
    EXPECT_EQ(Address(network.buffer_table()[slice.buffer]), block + slice.offset) << "buffer " << slice.buffer;
    sliced.insert(slice.buffer);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (sliced.count(static_cast<int>(i)) == 0) {
      EXPECT_EQ(network.buffer_table()[i], nullptr) << "buffer " << i;
    }
  }
  // The last slice ends the block.
  const Slice& last = slices.back();
  const auto& entry = Network::SharedBufferDescriptions()[last.buffer];
  // The size is rounded up before it is added, since a slice occupies whole 64-byte units: an
  // output of 12000 bytes takes 12032.
  EXPECT_EQ(last.offset + xla::cpu_function_runtime::RoundUpToBufferAlignment(entry.size()), blockBytes);
}

// The offsets are running sums of rounded sizes. For CNN1 the 12000-byte output starts at 4132032
// and takes 12032 bytes, putting the next slice at 4144064. That one takes 64, and the 6281216
// bytes of scratch from 4144128 end the block at 10425344. A changed buffer size shifts every
// later offset of that network.
TEST(CompiledNetworks, LayTheirBlocksOutSliceBySliceInModeZero) {
  ExpectLayout<VX_FFNN_vx_Qm7RkPaWdL2nHyce>({{4, 0}, {5, 204800}, {6, 359232}, {7, 359296}}, 1178496);
  ExpectLayout<VX_CNN1_vx_Qm7RkPaWdL2nHyce>({{1, 0}, {132, 4132032}, {134, 4144064}, {135, 4144128}},
                                           10425344);
  ExpectLayout<VX_CNN2_vx_Qm7RkPaWdL2nHyce>({{4, 0}, {133, 3315200}, {134, 3542400}, {135, 3542464}},
                                           23652800);
  ExpectLayout<VX_DURNN_vx_Qm7RkPaWdL2nHyce>({{1, 0}, {4, 157248}, {5, 159680}, {6, 159744}}, 262144);
}

// Without a parameter slice the first temporary moves to the front of the block. The test finds
// the lowest non-null table entry and compares it with the expected offset; if every entry were
// null, the starting maximum would remain and the comparison would fail.
template <class Network>
void ExpectNoParameterSlice(int parameter, std::uintptr_t firstTemporaryOffset) {
  Network network(kWithoutParameters);
  EXPECT_EQ(network.buffer_table()[parameter], nullptr);
  std::uintptr_t lowest = UINTPTR_MAX;
  for (std::size_t i = 0; i < Network::SharedDescriptor().bufferCount; ++i) {
    if (network.buffer_table()[i] != nullptr) lowest = std::min(lowest, Address(network.buffer_table()[i]));
  }
  EXPECT_EQ(lowest, Address(network.buffer_block()) + firstTemporaryOffset);
}

TEST(CompiledNetworks, LeaveTheParameterEntryNullInAnotherMode) {
  ExpectNoParameterSlice<VX_FFNN_vx_Qm7RkPaWdL2nHyce>(kFfnnBuffers.parameter, 0);
  ExpectNoParameterSlice<VX_CNN1_vx_Qm7RkPaWdL2nHyce>(kCnn1Buffers.parameter, 0);
  ExpectNoParameterSlice<VX_CNN2_vx_Qm7RkPaWdL2nHyce>(kCnn2Buffers.parameter, 0);
  ExpectNoParameterSlice<VX_DURNN_vx_Qm7RkPaWdL2nHyce>(kDurnnBuffers.parameter, 0);
}

struct ExpectedDescriptor {
  const char* network;
  const CompiledNetworkDescriptor* descriptor;
  tensorflow::CompiledEntryFunction entry;
  std::uint64_t bufferCount;
  BufferRoles roles;
};

std::vector<ExpectedDescriptor> Descriptors() {
  return {
      {"FFNN", &VX_FFNN_vx_Qm7RkPaWdL2nHyce::SharedDescriptor(), ffnnForward, 8, kFfnnBuffers},
      {"CNN1", &VX_CNN1_vx_Qm7RkPaWdL2nHyce::SharedDescriptor(), cnn1Forward, 136, kCnn1Buffers},
      {"CNN2", &VX_CNN2_vx_Qm7RkPaWdL2nHyce::SharedDescriptor(), cnn2Forward, 136, kCnn2Buffers},
      {"DURNN", &VX_DURNN_vx_Qm7RkPaWdL2nHyce::SharedDescriptor(), durnnForward, 7, kDurnnBuffers},
  };
}

TEST(CompiledNetworks, DescribeTheirEntryFunctionBuffersParameterAndResult) {
  for (const ExpectedDescriptor& expected : Descriptors()) {
    SCOPED_TRACE(expected.network);
    const CompiledNetworkDescriptor& d = *expected.descriptor;
    EXPECT_EQ(d.entryFunction, expected.entry);
    EXPECT_EQ(d.bufferCount, expected.bufferCount);
    ASSERT_EQ(d.parameterCount, 1);
    EXPECT_EQ(d.parameterBufferIndices[0], expected.roles.parameter);
    EXPECT_TRUE(d.bufferDescriptions[expected.roles.parameter].is(BufferKind::Parameter));
    EXPECT_EQ(d.resultBufferIndex, static_cast<std::uint64_t>(expected.roles.resultTuple));
    // The result tuple has a single element, so its buffer is the size of one pointer. The entry
    // function stores the address of the output there, not the output itself.
    EXPECT_EQ(d.bufferDescriptions[expected.roles.resultTuple].size(), sizeof(void*));
    EXPECT_EQ(d.parameterNames, nullptr);
    EXPECT_EQ(d.resultNames, nullptr);
    EXPECT_EQ(d.shapeDescription, nullptr);
    EXPECT_EQ(d.profileDescription, nullptr);
    EXPECT_EQ(d.profileCounterCount, 0);
  }
}

// Separates what instances share from what they own: the descriptor and buffer descriptions have
// one address for all, while block, table and run id differ. Sharing a table or block would let
// one instance overwrite the other's data.
template <class Network>
void ExpectOneDescriptorForEveryInstance(const BufferRoles& roles) {
  Network first(kWithParameters), second(kWithParameters);
  EXPECT_EQ(&Network::SharedDescriptor(), &Network::SharedDescriptor());
  EXPECT_EQ(first.buffer_descriptions(), second.buffer_descriptions());
  EXPECT_NE(first.buffer_block(), second.buffer_block());
  EXPECT_NE(first.buffer_table(), second.buffer_table());
  EXPECT_NE(first.run_options().run_id().ToInt(), second.run_options().run_id().ToInt());
  EXPECT_EQ(first.run_options().intra_op_thread_pool(), nullptr);
  EXPECT_EQ(first.profile_counters(), nullptr);
  // The parameter entry follows set_arg_data; after a run, result 0 is the output buffer.
  std::vector<float> input(Network::SharedBufferDescriptions()[roles.parameter].size() / sizeof(float));
  // The table stores the caller's pointer itself, so the input has to stay alive for as long as
  // the instance may use it. The check on the second instance shows that the change is confined to
  // the first.
  first.set_arg_data(0, input.data());
  EXPECT_EQ(first.buffer_table()[roles.parameter], input.data());
  EXPECT_NE(second.buffer_table()[roles.parameter], input.data());
}

TEST(CompiledNetworks, ShareOneDescriptorButOwnTheirTablesAndBlocks) {
  ExpectOneDescriptorForEveryInstance<VX_FFNN_vx_Qm7RkPaWdL2nHyce>(kFfnnBuffers);
  ExpectOneDescriptorForEveryInstance<VX_CNN1_vx_Qm7RkPaWdL2nHyce>(kCnn1Buffers);
  ExpectOneDescriptorForEveryInstance<VX_CNN2_vx_Qm7RkPaWdL2nHyce>(kCnn2Buffers);
  ExpectOneDescriptorForEveryInstance<VX_DURNN_vx_Qm7RkPaWdL2nHyce>(kDurnnBuffers);
}

// ---- The base on a network of the test's own ----------------------------------------

struct EntryCall {
  int calls = 0;
  void* resultSlot = nullptr;
  const xla::ExecutableRunOptions* runOptions = nullptr;
  // Starts as a non-null marker, as profileCounters does below, so that a later null can just have
  // come from a recorded call and not from the initial state.
  const void** arguments = reinterpret_cast<const void**>(1);
  void** bufferTable = nullptr;
  std::int64_t* profileCounters = reinterpret_cast<std::int64_t*>(1);
};
// Shared by all tests in this file and not reset between them, so the call count is compared with
// its value before the run instead of with a fixed number.
EntryCall lastCall;

// Buffers: 0 constant, 1 parameter (100 bytes), 2 result tuple, 3 output (3 bytes),
// 4 of kind 3, 5 temporary of 0 bytes.
constexpr BufferDescription kTestBuffers[] = {
    BufferDescription::Make(BufferKind::Constant, 4096),
    BufferDescription::Make(BufferKind::Parameter, 100, 0),
    BufferDescription::Make(BufferKind::Temporary, 8),
    BufferDescription::Make(BufferKind::Temporary, 3),
    {static_cast<std::uint64_t>(64) << 2 | 3, ~std::uint64_t{0}},
    BufferDescription::Make(BufferKind::Temporary, 0),
};
constexpr std::int32_t kTestParameter[] = {1};

// Stands in for a network: it records its arguments and performs the one duty the base relies on,
// writing the output buffer's address into element 0 of the result tuple. Without that store
// result_data(0) would have nothing valid to return.
void TestEntry(void* resultSlot, const xla::ExecutableRunOptions* runOptions, const void** arguments,
               void** bufferTable, std::int64_t* profileCounters) {
  lastCall = {lastCall.calls + 1, resultSlot, runOptions, arguments, bufferTable, profileCounters};
  static_cast<void**>(resultSlot)[0] = bufferTable[3];
}

// The indices refer to positions in kTestBuffers: the parameter is buffer 1 and the result tuple
// buffer 2. Tests change fields of the returned copy before they construct a function from it.
CompiledNetworkDescriptor TestDescriptor() {
  CompiledNetworkDescriptor d;
  d.entryFunction = TestEntry;
  d.bufferDescriptions = kTestBuffers;
  d.bufferCount = std::size(kTestBuffers);
  d.parameterBufferIndices = kTestParameter;
  d.parameterCount = 1;
  d.resultBufferIndex = 2;
  return d;
}

TEST(XlaCompiledCpuFunction, RunCallsTheEntryFunctionWithTheResultTupleAndBufferTable) {
  const CompiledNetworkDescriptor descriptor = TestDescriptor();
  XlaCompiledCpuFunction function(descriptor, kWithParameters);
  const int callsBefore = lastCall.calls;
  // Matches the 100 bytes declared for the parameter. It can stay uninitialised because TestEntry
  // does not read the input.
  char staging[100];
  function.set_arg_data(0, staging);
  ASSERT_TRUE(function.Run());
  EXPECT_EQ(lastCall.calls, callsBefore + 1);
  EXPECT_EQ(lastCall.resultSlot, function.buffer_table()[2]);
  EXPECT_EQ(lastCall.runOptions, &function.run_options());
  EXPECT_EQ(lastCall.arguments, nullptr);
  EXPECT_EQ(lastCall.bufferTable, function.buffer_table());
  EXPECT_EQ(lastCall.profileCounters, nullptr);
  EXPECT_EQ(lastCall.bufferTable[1], staging);
  EXPECT_EQ(function.result_data(0), function.buffer_table()[3]);
}

TEST(XlaCompiledCpuFunction, GivesSlicesOnlyToTemporariesAndModeZeroParameters) {
  const CompiledNetworkDescriptor descriptor = TestDescriptor();
  for (Mode mode : {kWithParameters, kWithoutParameters}) {
    XlaCompiledCpuFunction function(descriptor, mode);
    void* const* table = function.buffer_table();
    const std::uintptr_t block = Address(function.buffer_block());
    // The 100-byte parameter rounds up to 128, which is where the temporaries begin in mode zero.
    // The 8-byte tuple and the 3-byte output then take 64 bytes each, giving offsets 128 and 192,
    // or 0 and 64 without the parameter.
    const std::uintptr_t start = mode == kWithParameters ? 128 : 0;
    EXPECT_EQ(table[0], nullptr);
    EXPECT_EQ(Address(table[1]), mode == kWithParameters ? block : 0);
    EXPECT_EQ(Address(table[2]), block + start);
    EXPECT_EQ(Address(table[3]), block + start + 64);
    EXPECT_EQ(table[4], nullptr) << "kind 3 gets no memory";
    // An empty temporary takes no room: it starts where the block ends.
    EXPECT_EQ(Address(table[5]), block + start + 128);
  }
}

TEST(XlaCompiledCpuFunction, HasNoBlockWhenNothingNeedsMemory) {
  CompiledNetworkDescriptor descriptor = TestDescriptor();
  // A constant gets no slice, so the total size is zero and no block is allocated. The table still
  // exists with a null entry. With a count of zero further down there is no entry to look at, and
  // just the block is checked.
  descriptor.bufferCount = 1;  // the constant buffer alone
  XlaCompiledCpuFunction constantsOnly(descriptor, kWithParameters);
  EXPECT_EQ(constantsOnly.buffer_block(), nullptr);
  EXPECT_EQ(constantsOnly.buffer_table()[0], nullptr);
  descriptor.bufferCount = 0;
  XlaCompiledCpuFunction empty(descriptor, kWithParameters);
  EXPECT_EQ(empty.buffer_block(), nullptr);
}

TEST(XlaCompiledCpuFunction, AllocatesZeroedProfileCountersOnlyWithAProfileDescription) {
  CompiledNetworkDescriptor descriptor = TestDescriptor();
  // Just the address matters: a non-null profile description switches the counters on, and the
  // count of 5 sets their number. The value behind it plays no part in the checks.
  const int profile = 0;
  descriptor.profileDescription = &profile;
  descriptor.profileCounterCount = 5;
  XlaCompiledCpuFunction function(descriptor, kWithParameters);
  ASSERT_NE(function.profile_counters(), nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(function.profile_counters()[i], 0);
  char staging[100];
  function.set_arg_data(0, staging);
  function.Run();
  // The counters must reach the entry function as the very array the instance exposes, so that
  // what a network counts can be read back through profile_counters.
  EXPECT_EQ(lastCall.profileCounters, function.profile_counters());
}

TEST(XlaCompiledCpuFunction, SetThreadPoolStoresThePoolInTheRunOptions) {
  const CompiledNetworkDescriptor descriptor = TestDescriptor();
  XlaCompiledCpuFunction function(descriptor, kWithParameters);
  // Any non-null address will do, because the pointer is stored and compared but the function is
  // not run, so no pool is used through it.
  const auto* device = reinterpret_cast<const Eigen::ThreadPoolDevice*>(&descriptor);
  function.set_thread_pool(device);
  EXPECT_EQ(function.run_options().intra_op_thread_pool(), device);
}

}  // namespace
}  // namespace velunor
