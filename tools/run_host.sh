#!/usr/bin/env bash
# Builds the library and runs the host program on it: a voice, all four networks, a
# checksum and the time of each. Arguments go to the host (first: the thread count).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target vx_Qm7RkPaWdL2nHyce velunor_host
./build/tools/velunor_host ./build/vx_Qm7RkPaWdL2nHyce.so "$@"
