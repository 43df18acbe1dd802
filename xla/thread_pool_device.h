// Eigen's thread-pool device, over which the runtime routines split their products.
// The one door to Eigen's Tensor module, which the library uses for this device
// alone: no tensor expression of Eigen's is evaluated anywhere (a contraction would
// bypass the contraction kernel and allocate its own blocks on every call), so every
// other file includes this header instead of the module
// (tests/eigen_tensor_includes.cmake fails the suite otherwise).
#pragma once

#include <unsupported/Eigen/CXX11/Tensor>
