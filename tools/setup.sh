#!/usr/bin/env bash
# Installs the Debian packages the build needs, and those named as arguments (the
# Windows build's). Nothing else is downloaded.
set -euo pipefail
packages=(cmake make g++ libeigen3-dev libdnnl-dev libgtest-dev libgmock-dev libbenchmark-dev binutils
          "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y "${missing[@]}"
fi
