#!/usr/bin/env bash
# Installs the Debian packages videotrim needs to build, run and test, when they are missing.
# Usage: scripts/install-deps.sh [--test]   (--test adds what the test suite and packaging need)
set -euo pipefail

packages=(qtbase5-dev libvlc-dev libvlc-bin vlc-plugin-base vlc-plugin-video-output ffmpeg
          pkg-config cmake g++ make fontconfig)
if [[ "${1:-}" == "--test" ]]; then
    packages+=(xvfb xauth xdotool clang libclang-rt-14-dev imagemagick)
    # tst_accessible turns on Qt's platform accessibility as a screen reader does.
    packages+=(qtbase5-private-dev)
    # tst_launcher: the launcher asks xdg-user-dir for the videos folder.
    packages+=(xdg-user-dirs)
    # The Windows branch's compile check.
    packages+=(g++-mingw-w64-x86-64-posix)
    # The Debian package's test: cpack's dependency list, lintian, the AppStream validator.
    packages+=(dpkg-dev lintian appstream file)
fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
# The window's texts are Chinese; without a CJK font they show as empty boxes.
if ! command -v fc-list >/dev/null || [[ -z "$(fc-list :lang=zh 2>/dev/null)" ]]; then
    missing+=(fonts-wqy-microhei)
fi

if ((${#missing[@]})); then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
