#!/usr/bin/env bash
# Installs what is missing on Debian 12, builds Quillon, then starts it ("run") or runs every test ("test").
# "core" builds only the core library and its tests (in build-core/) and runs them; "bench" builds
# everything in Release; "format" checks that the sources keep the checked-in .clang-format.
# QUILLON_WERROR=ON makes warnings errors.
set -euo pipefail
mode=${1:-run}
shift || true
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$top/build}

packages=(cmake ninja-build g++ ccache qt6-base-dev qt6-base-dev-tools libgl-dev libquazip1-qt6-dev zlib1g-dev
          ttf-bitstream-vera tshark openssl bsdutils xvfb xauth x11-utils sip-tester python3-openpyxl chromium)
[ "$mode" = format ] && packages=(clang-format git)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Missing packages: ${missing[*]}; run as root or install sudo." >&2; exit 1; }
        sudo=sudo
    fi
    $sudo apt-get update
    echo 'wireshark-common wireshark-common/install-setuid boolean false' | $sudo debconf-set-selections
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi

if [ "$mode" = format ]; then
    cd "$top"
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
    echo "The sources keep the checked-in format."
    exit 0
fi

type=RelWithDebInfo
[ "$mode" = bench ] && type=Release
options=(-DQUILLON_WERROR="${QUILLON_WERROR:-OFF}")
if [ "$mode" = core ]; then
    build=${QUILLON_CORE_BUILD_DIR:-$top/build-core}
    options+=(-DQUILLON_CORE_ONLY=ON)
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=$type "${options[@]}"
cmake --build "$build" --parallel "$(nproc)"

case "$mode" in
run)
    exec "$build/app/quillon" "$@" ;;
test|core)
    cd "$build"
    exec ctest --output-on-failure --parallel "$(nproc)" "$@" ;;
bench)
    echo "Benchmarks are in $build/bench" ;;
*)
    echo "usage: $0 run|test|core|bench|format" >&2; exit 2 ;;
esac
