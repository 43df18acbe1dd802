cmake_minimum_required(VERSION 3.16)
# Fails when any of the project's files but xla/thread_pool_device.h includes Eigen's
# Tensor module itself: the library takes only the thread-pool device from it, and a
# tensor expression evaluated elsewhere would bypass the contraction kernel and
# allocate its own blocks on every call.
# Usage: cmake -DSOURCE_DIR=<repository root> -P eigen_tensor_includes.cmake
set(allowed xla/thread_pool_device.h)
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cc ${SOURCE_DIR}/*.inc)
set(offenders "")
foreach(file IN LISTS files)
  if(file MATCHES "^(build|\\.)" OR file IN_LIST allowed)
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]unsupported/Eigen/CXX11/Tensor[>\"]")
  if(hits)
    list(APPEND offenders ${file})
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " listing)
  message(FATAL_ERROR "include \"xla/thread_pool_device.h\" instead of Eigen's Tensor module in:\n  ${listing}")
endif()
