# The Windows build (MinGW-w64): everything linked statically, so that the DLL and
# every program of the build import only Windows' own DLLs and run from where they
# are built.
add_link_options(-static)

# OpenMP from libgomp's archive: FindOpenMP would name the import library
# (libgomp.dll.a) and bring an import of libgomp-1.dll back.
add_library(velunor_openmp INTERFACE)
target_compile_options(velunor_openmp INTERFACE -fopenmp)
target_link_options(velunor_openmp INTERFACE -fopenmp)
set(VELUNOR_OPENMP velunor_openmp)

# Built on Linux, the build's tools and tests run under Wine.
if(CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)
endif()
