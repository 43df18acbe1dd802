cmake_minimum_required(VERSION 3.16)
# Fails when any of the project's files but xla/contraction_kernel.h includes Eigen's
# Tensor module itself: a translation unit that saw the module without the library's
# contraction kernel would instantiate Eigen's own kernel under the same name.
# Usage: cmake -DSOURCE_DIR=<repository root> -P eigen_tensor_includes.cmake
set(allowed xla/contraction_kernel.h)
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
  message(FATAL_ERROR "include \"xla/contraction_kernel.h\" instead of Eigen's Tensor module in:\n  ${listing}")
endif()
