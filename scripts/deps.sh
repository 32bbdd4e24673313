#!/usr/bin/env bash
# Installs, with apt, whatever the build and the tests need and is not there yet (Debian 12, as root).
#   scripts/deps.sh          the build and the tests
#   scripts/deps.sh fuzz     also clang and its libFuzzer runtime (scripts/fuzz.sh)
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-l10n-tools
    qt6-serialport-dev qt6-multimedia-dev libqt6opengl6-dev qt6-charts-dev qt6-scxml-dev
    libglu1-mesa-dev libjpeg-dev
    xvfb xdotool x11-apps fonts-liberation
    libbenchmark-dev
    # Disks the file tests make: btrfs, FAT and exFAT sticks through their FUSE drivers.
    btrfs-progs dosfstools fusefat exfatprogs exfat-fuse
    python3
)
if [ "${1:-}" = fuzz ]; then
    packages+=(clang libclang-rt-dev)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
