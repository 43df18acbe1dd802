#!/usr/bin/env bash
# Cross-builds the Windows DLL, its host and its tests with MinGW-w64 on Debian and runs
# the tests under Wine (the DLL is tested there, not on Windows itself). oneDNN has no
# Windows package: it is built once from the source tarball kept beside the project,
# into a cache outside the work tree named by its version and build options; GoogleTest
# likewise from Debian's sources. The Windows host's results are compared with those of
# the Linux host, which is built first if needed.
#
#   bash tools/build_windows.sh          # build-windows/, then ctest there
#
# VELUNOR_CACHE (default /var/cache/velunor, else ~/.cache/velunor), VELUNOR_JOBS
# (default: the number of cores) and VELUNOR_ONEDNN_TARBALL change the defaults. Where
# the tarball is not beside the project, Debian's archive serves the same file; either
# is used only with the checksum pinned below.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="${VELUNOR_JOBS:-$(nproc)}"
toolchain="$root/cmake/toolchains/mingw-w64-x86_64.cmake"
build="$root/build-windows"

bash tools/setup.sh g++-mingw-w64-x86-64-posix wine64 googletest xz-utils curl ca-certificates

cache="${VELUNOR_CACHE:-/var/cache/velunor}"
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
  cache="${VELUNOR_CACHE:-$HOME/.cache/velunor}"
  mkdir -p "$cache"
fi
# One builder at a time fills the cache; the others wait and then find it filled.
exec 9>"$cache/.lock"
flock 9

compiler="$(x86_64-w64-mingw32-g++-posix --version | head -n 1)"
toolchain_sum="$(sha256sum < "$toolchain" | cut -c1-64)"
key_of() { printf '%s\n' "$@" "$compiler" "$toolchain_sum" | sha256sum | cut -c1-12; }

# Runs a long, noisy build step with its output in a log, shown only when it fails.
quietly() {
  local log="$1"
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "failed: $*" >&2
    return 1
  fi
}

# ---- oneDNN 3.7.2 from Debian's source tarball ----
# Sequential CPU runtime: the library calls the GEMM on one thread at a time from each
# of its own pool's workers and never gives it a team, so oneDNN needs no threading of
# its own (and the DLL carries no OpenMP team).
onednn_version=3.7.2
onednn_tarball_name="onednn_$onednn_version+ds.orig.tar.xz"
# The checksum is pinned here, so a tarball from anywhere is used only if it is the one
# the DLL was tested with.
onednn_tarball_sum=0cc51ca26c1af6a2bb1e71e378e7046f3ceb3e71791ee9d4e246d50f904a6ea6

# The tarball kept beside the project, or else the same file from Debian's archive.
onednn_tarball() {
  local candidate
  for candidate in "${VELUNOR_ONEDNN_TARBALL:-}" \
                   "$root/../shared/deps/onednn-$onednn_version/$onednn_tarball_name" \
                   "/work/shared/deps/onednn-$onednn_version/$onednn_tarball_name" \
                   "$cache/$onednn_tarball_name"; do
    if [ -n "$candidate" ] && [ -f "$candidate" ] &&
       [ "$(sha256sum "$candidate" | cut -c1-64)" = "$onednn_tarball_sum" ]; then
      echo "$candidate"
      return 0
    fi
  done
  curl -sSfL --retry 3 -o "$cache/$onednn_tarball_name.part" \
    "https://deb.debian.org/debian/pool/main/o/onednn/$onednn_tarball_name" >&2 || return 1
  if [ "$(sha256sum "$cache/$onednn_tarball_name.part" | cut -c1-64)" != "$onednn_tarball_sum" ]; then
    echo "the downloaded $onednn_tarball_name does not have the pinned checksum" >&2
    rm -f "$cache/$onednn_tarball_name.part"
    return 1
  fi
  mv "$cache/$onednn_tarball_name.part" "$cache/$onednn_tarball_name"
  echo "$cache/$onednn_tarball_name"
}
onednn_options=(-DCMAKE_BUILD_TYPE=Release -DDNNL_LIBRARY_TYPE=STATIC -DDNNL_CPU_RUNTIME=SEQ
                -DDNNL_GPU_RUNTIME=NONE -DONEDNN_BUILD_GRAPH=OFF -DDNNL_BUILD_TESTS=OFF
                -DDNNL_BUILD_EXAMPLES=OFF -DDNNL_BUILD_DOC=OFF -DDNNL_ENABLE_JIT_PROFILING=OFF
                -DDNNL_ENABLE_ITT_TASKS=OFF)
onednn="$cache/onednn-$onednn_version-$(key_of "$onednn_tarball_sum" "${onednn_options[@]}")"
if [ ! -f "$onednn/lib/cmake/dnnl/dnnl-config.cmake" ]; then
  echo "Building oneDNN $onednn_version for Windows into $onednn (once per machine)"
  start=$SECONDS
  if ! tarball="$(onednn_tarball)"; then
    echo "oneDNN's source tarball $onednn_tarball_name is neither beside the project nor to be had from Debian" >&2
    exit 1
  fi
  work="$(mktemp -d "$cache/onednn-build.XXXXXX")"
  mkdir "$work/source"
  tar -xf "$tarball" -C "$work/source" --strip-components=1
  quietly "$work/configure.log" cmake -S "$work/source" -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$work/install" "${onednn_options[@]}"
  quietly "$work/build.log" cmake --build "$work/build" -j"$jobs"
  quietly "$work/install.log" cmake --install "$work/build"
  rm -rf "$onednn"
  mv "$work/install" "$onednn"
  rm -rf "$work"
  echo "oneDNN built in $((SECONDS - start)) s"
fi

# ---- GoogleTest from Debian's sources ----
gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
gtest="$cache/googletest-$gtest_version-$(key_of "$gtest_version")"
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "Building GoogleTest $gtest_version for Windows into $gtest"
  work="$(mktemp -d "$cache/googletest-build.XXXXXX")"
  quietly "$work/configure.log" cmake -S /usr/src/googletest -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$work/install"
  quietly "$work/build.log" cmake --build "$work/build" -j"$jobs"
  quietly "$work/install.log" cmake --install "$work/build"
  rm -rf "$gtest"
  mv "$work/install" "$gtest"
  rm -rf "$work"
fi
flock -u 9

# ---- The Linux host and library that the Windows host is compared with ----
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs" --target vx_Qm7RkPaWdL2nHyce velunor_host >/dev/null

# ---- The DLL, its host and its tests ----
start=$SECONDS
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DVELUNOR_BUILD_TESTS=ON -DVELUNOR_BUILD_BENCHMARKS=OFF -Ddnnl_DIR="$onednn/lib/cmake/dnnl" -DGTest_DIR="$gtest/lib/cmake/GTest" \
      -DVELUNOR_LINUX_HOST="$root/build/tools/velunor_host" \
      -DVELUNOR_LINUX_LIBRARY="$root/build/vx_Qm7RkPaWdL2nHyce.so" >/dev/null
cmake --build "$build" -j"$jobs"
echo "Windows build: $((SECONDS - start)) s; $(stat -c %s "$build/vx_Qm7RkPaWdL2nHyce.dll") bytes of DLL"
(cd "$build" && ctest --output-on-failure --no-tests=error -j"$jobs")
# ctest does not show why a test was skipped; the tests say it in their output.
grep -A1 ': Skipped$' "$build/Testing/Temporary/LastTest.log" | grep -v -e ': Skipped$' -e '^--$' | sort | uniq -c || true
