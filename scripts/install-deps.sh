#!/usr/bin/env bash
# Installs the Debian packages videotrim needs to build, run and test, when they are missing.
# Usage: scripts/install-deps.sh [--test] [--windows]
#   --test     adds what the test suite and packaging need
#   --windows  adds what building the Windows program, its dependencies and its zip needs, and
#              wine to run them
set -euo pipefail

want_test=false want_windows=false
for argument in "$@"; do
    case "$argument" in
    --test) want_test=true ;;
    --windows) want_windows=true ;;
    *) echo "unknown option: $argument" >&2; exit 2 ;;
    esac
done

packages=(qtbase5-dev libvlc-dev libvlc-bin vlc-plugin-base vlc-plugin-video-output ffmpeg
          pkg-config cmake g++ make fontconfig qttranslations5-l10n libxcb1-dev
          libavformat-dev libavcodec-dev libswscale-dev libavutil-dev)
if $want_test; then
    packages+=(xvfb xauth xdotool clang libclang-rt-14-dev imagemagick)
    # A desktop's font scaling (Xft.dpi) on a test's X server; the locales the translations
    # are tested in.
    packages+=(x11-xserver-utils locales)
    # A window manager with a title bar (and xprop, to see it take the screen), for the tests
    # of the window's fit on small screens.
    packages+=(openbox x11-utils)
    # tst_accessible turns on Qt's platform accessibility as a screen reader does.
    packages+=(qtbase5-private-dev)
    # tst_launcher: the launcher asks xdg-user-dir for the videos folder.
    packages+=(xdg-user-dirs)
    # The Windows branch's compile check.
    packages+=(g++-mingw-w64-x86-64-posix)
    # The Debian package's test: cpack's dependency list, lintian, the AppStream validator.
    packages+=(dpkg-dev lintian appstream file)
fi
if $want_windows; then
    # Cross compilers and the tools the dependencies' own builds run (Qt's configure is perl,
    # VLC's and the codecs' are autotools, x264/x265/ffmpeg/libvpx assemble with nasm).
    packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
               dpkg-dev nasm yasm autoconf automake libtool autopoint gettext pkg-config
               cmake make perl python3 bison flex xz-utils zip unzip)
    # Running the Windows programs here.
    packages+=(wine64 wine xvfb xauth xdotool)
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

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The test of Qt's translated dialogs runs under a Chinese and an English locale, the window's
# layout once under a right-to-left one.
if $want_test; then
    wanted_locales=()
    for name in zh_CN.UTF-8 en_US.UTF-8 he_IL.UTF-8; do
        # locale -a writes them as zh_CN.utf8.
        locale -a 2>/dev/null | grep -qix "${name%.UTF-8}.utf8" || wanted_locales+=("$name")
    done
    if ((${#wanted_locales[@]})); then
        echo "Generating locales: ${wanted_locales[*]}"
        for name in "${wanted_locales[@]}"; do
            grep -qx "$name UTF-8" /etc/locale.gen ||
                echo "$name UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
        done
        "${sudo[@]}" locale-gen >/dev/null
    fi
fi
