#!/usr/bin/env bash
# Builds what the Windows program bundles, from Debian's own source packages, with mingw-w64:
# Qt's qtbase, ffmpeg (shared, with x264, x265 and the other encoders the tests use) and
# libVLC with the plugins the program needs, against that ffmpeg.
#
# The result goes to ${VIDEOTRIM_WINDOWS_CACHE:-~/.cache/videotrim-windows}/<key>, where the key
# is a hash of the source versions and of the build scripts: a second run with the same key
# only prints the folder. An interrupted build goes on from the package it stopped in. The
# sources are fetched with apt-get through a source list of its own, made from the mirrors
# the machine's apt already uses. Work folders go to ${VIDEOTRIM_WINDOWS_WORK:-/tmp/...}.
#
# Progress goes to stderr; the last line on stdout is the prefix. VIDEOTRIM_WINDOWS_KEY names the
# folder instead of the hash, for work on this script itself.
# Usage: scripts/windows-deps.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${VIDEOTRIM_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/videotrim-windows}
work_base=${VIDEOTRIM_WINDOWS_WORK:-${TMPDIR:-/tmp}/videotrim-windows-work}
jobs=$(nproc)
host=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64.cmake

# Built in this order; Qt needs none of the others and builds alongside them.
codec_chain=(x264 x265 libogg libvorbis lame opus libtheora libvpx ffmpeg libdvbpsi vlc)
all_packages=(qtbase-opensource-src "${codec_chain[@]}")

started=$SECONDS
say() { printf '[windows-deps %4ds] %s\n' $((SECONDS - started)) "$*" >&2; }

"$root/scripts/install-deps.sh" --windows >&2

# --- the sources --------------------------------------------------------------------------------

apt_dir=$cache/apt
new_list=$apt_dir/sources.list.new.$$
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/parts" "$cache/sources"
# deb-src lines for every mirror and suite the machine's apt names (deb822 and one-line form).
{
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f "$file" ]] || continue
        awk 'function flush() { if (uris != "" && types ~ /deb/)
                 for (i in u) for (j in s) print "deb-src", u[i], s[j], comps
                 uris = ""; types = "" }
             /^[ \t]*$/ { flush(); next }
             /^Types:/ { types = $0 }
             /^URIs:/ { uris = $0; split(substr($0, 6), u, " ") }
             /^Suites:/ { split(substr($0, 8), s, " ") }
             /^Components:/ { comps = substr($0, 12) }
             END { flush() }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f "$file" ]] || continue
        sed -n 's/^[ \t]*deb[ \t]\+/deb-src /p' "$file"
    done
} | sort -u >"$new_list"
if [[ ! -s "$new_list" ]]; then
    echo "No apt sources found in /etc/apt to fetch Debian's source packages from" >&2
    exit 1
fi
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir"
             -o "Dir::Cache::archives=$apt_dir/archives" -o "Debug::NoLocking=1")
[[ $(id -u) -eq 0 ]] && apt_options+=(-o "APT::Sandbox::User=root")
# The index is read again once a day, or when the machine's sources change.
if ! cmp -s "$new_list" "$apt_dir/sources.list" ||
    [[ -z $(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 -print -quit) ]]; then
    mv "$new_list" "$apt_dir/sources.list"
    say "reading the source package index"
    apt-get "${apt_options[@]}" update -qq >&2
else
    rm "$new_list"
fi

# The .dsc apt would fetch for each package: its name carries the version.
declare -A dsc
for package in "${all_packages[@]}"; do
    dsc[$package]=$(apt-get "${apt_options[@]}" source --print-uris "$package" 2>/dev/null |
        awk '$2 ~ /\.dsc$/ { print $2; exit }')
    if [[ -z "${dsc[$package]}" ]]; then
        echo "apt finds no source package $package" >&2
        exit 1
    fi
done

key=$({
    for package in "${all_packages[@]}"; do echo "${dsc[$package]}"; done
    cat "$0" "$toolchain"
} | sha256sum | cut -c1-16)
# While this script itself is being worked on, a fixed name keeps what was built already.
key=${VIDEOTRIM_WINDOWS_KEY:-$key}
prefix=$cache/$key
if [[ -f "$prefix/.complete" ]]; then
    say "already built"
    echo "$prefix"
    exit 0
fi

for package in "${all_packages[@]}"; do
    if [[ ! -f "$cache/sources/${dsc[$package]}" ]]; then
        say "fetching the source of $package (${dsc[$package]})"
        (cd "$cache/sources" && apt-get "${apt_options[@]}" source --download-only -qq "$package" >&2)
    fi
done

work=$work_base/$key
mkdir -p "$prefix/.built" "$work/logs"
say "building into $prefix ($jobs jobs; logs in $work/logs)"

# --- the builds ---------------------------------------------------------------------------------

# Only the prefix's own libraries, never the Linux system's.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib \
    STRIP=$host-strip WINDRES=$host-windres RC=$host-windres
export CFLAGS="-O2" CXXFLAGS="-O2" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"

autotools_static() {
    [[ -x configure ]] || autoreconf -fi
    ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared "$@"
    make -j"$jobs"
    make install
}

build_x264() {
    ./configure --host=$host --cross-prefix=$host- --prefix="$prefix" --enable-static \
        --disable-cli --disable-opencl
    make -j"$jobs"
    make install
}

build_x265() {
    # The toolchain names the processor: x265 then assembles for win64, whose symbols have no
    # underscore prefix (with one, ffmpeg's check for x265 fails to link).
    cmake -S source -B build-win -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF \
        -DENABLE_CLI=OFF -DENABLE_ASSEMBLY=ON
    cmake --build build-win -j "$jobs"
    cmake --install build-win
}

build_libogg() { autotools_static; }
build_libvorbis() { autotools_static --disable-docs --disable-examples --disable-oggtest; }
build_lame() { autotools_static --disable-frontend --disable-gtktest --disable-decoder; }
# Opus adds _FORTIFY_SOURCE unless it is defined, and its checked memcpy is only in mingw's
# libssp, which ffmpeg does not link.
build_opus() {
    CPPFLAGS="$CPPFLAGS -D_FORTIFY_SOURCE=0" autotools_static --disable-doc --disable-extra-programs
}
build_libtheora() {
    ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared \
        --disable-examples --disable-oggtest --disable-vorbistest --disable-sdltest \
        --disable-asm
    # Debian's tarball lacks the documents doc/ is made from (and configure leaves out the
    # format document where no LaTeX is found): only the library and headers.
    make -C lib -j"$jobs"
    make -C lib install
    make -C include install
    make install-pkgconfigDATA
}

# libVLC's MPEG-TS demuxer reads the stream's tables with it (ffmpeg's is not used for TS).
build_libdvbpsi() { autotools_static --disable-debug; }

build_libvpx() {
    CROSS=$host- ./configure --target=x86_64-win64-gcc --prefix="$prefix" --enable-static \
        --disable-shared --disable-examples --disable-tools --disable-docs --disable-unit-tests
    make -j"$jobs"
    make install
}

build_ffmpeg() {
    # Shared: ffmpeg.exe, ffprobe.exe and libVLC's avcodec and avformat plugins use one copy,
    # half the size of a static ffmpeg in each.
    # Nothing is looked for beyond what is named here (no Media Foundation, whose encoders
    # fail under wine, no DLL of the system that the zip would not hold).
    ./configure --prefix="$prefix" --target-os=mingw32 --arch=x86_64 --cross-prefix=$host- \
        --cc="$CC" --cxx="$CXX" --pkg-config=pkg-config --pkg-config-flags=--static \
        --enable-gpl --enable-shared --disable-static --disable-autodetect --enable-w32threads \
        --disable-doc --disable-ffplay --disable-network --disable-debug \
        --enable-libx264 --enable-libx265 --enable-libvorbis --enable-libmp3lame \
        --enable-libopus --enable-libtheora --enable-libvpx \
        --extra-cflags="-I$prefix/include" --extra-ldflags="-L$prefix/lib"
    make -j"$jobs"
    make install
}

build_qtbase-opensource-src() {
    # Debian's tarball lacks src/3rdparty/wintab and sqlite, hence the two -no-feature switches.
    (
        unset CC CXX AR RANLIB STRIP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
        ./configure -prefix "$prefix" -xplatform win32-g++ -device-option CROSS_COMPILE=$host- \
            -platform linux-g++ -opensource -confirm-license -release -no-opengl \
            -nomake examples -nomake tests -no-dbus -no-icu -no-feature-sql \
            -no-feature-tabletevent -no-feature-network -qt-zlib -qt-libpng -qt-libjpeg \
            -qt-pcre -qt-freetype -qt-harfbuzz -no-openssl
        make -j"$jobs"
        make install
    )
}

# libVLC's plugins the program needs: reading files, the containers (libVLC leaves MPEG
# program and transport streams and raw MPEG video, h264 and hevc to its own demuxers) and
# codecs (through ffmpeg), the pictures into a window of the program's, sound, and their converters.
vlc_plugins=(
    access/libfilesystem_plugin.la demux/libmp4_plugin.la demux/libes_plugin.la
    demux/libps_plugin.la demux/libts_plugin.la demux/libmpgv_plugin.la demux/libh26x_plugin.la
    demux/libavi_plugin.la demux/libavformat_plugin.la
    codec/libavcodec_plugin.la
    packetizer/libpacketizer_h264_plugin.la packetizer/libpacketizer_hevc_plugin.la
    packetizer/libpacketizer_mpeg4video_plugin.la packetizer/libpacketizer_mpegvideo_plugin.la
    packetizer/libpacketizer_mpeg4audio_plugin.la packetizer/libpacketizer_mpegaudio_plugin.la
    packetizer/libpacketizer_a52_plugin.la packetizer/libpacketizer_copy_plugin.la
    video_chroma/libswscale_plugin.la video_chroma/libi420_rgb_plugin.la
    video_chroma/libyuy2_i420_plugin.la video_chroma/libi420_yuy2_plugin.la
    video_output/libdrawable_plugin.la video_output/libwingdi_plugin.la
    video_output/libdirect3d9_plugin.la video_output/libdirect3d11_plugin.la
    audio_output/libwaveout_plugin.la audio_output/libmmdevice_plugin.la
    audio_output/libwasapi_plugin.la audio_output/libadummy_plugin.la
    audio_mixer/libfloat_mixer_plugin.la audio_mixer/libinteger_mixer_plugin.la
    audio_filter/libaudio_format_plugin.la audio_filter/libugly_resampler_plugin.la
    audio_filter/libtrivial_channel_mixer_plugin.la audio_filter/libsimple_channel_mixer_plugin.la
    audio_filter/libremap_plugin.la
)

# built_sources DIR: what automake's BUILT_SOURCES names in DIR's Makefile.
built_sources() {
    make -s -C "$1" -f Makefile -f <(printf 'print-built-sources:\n\t@echo $(BUILT_SOURCES)\n') \
        print-built-sources
}

build_vlc() {
    # VLC links each Windows plugin with -static, for libraries built statically into it; here
    # ffmpeg's DLLs are shared with ffmpeg.exe, and -static would not link to them.
    sed -i 's/ -Wc,-static$//' modules/Makefile.in
    # Their DLLs are found as the program's own are: beside the program, then on PATH. libVLC
    # looks only in System32, where a plugin built with -static needs nothing else.
    grep -q 'LoadLibraryFlags = LOAD_LIBRARY_SEARCH_SYSTEM32;' src/win32/specific.c
    sed -i 's/LoadLibraryFlags = LOAD_LIBRARY_SEARCH_SYSTEM32;/LoadLibraryFlags = 0;/' \
        src/win32/specific.c
    ./configure --host=$host --prefix="$prefix" \
        LIBS=-lsynchronization --disable-vlc --disable-lua --disable-qt --disable-skins2 \
        --disable-nls --disable-a52 --disable-libgcrypt --disable-mad --disable-chromecast \
        --disable-dbus --disable-update-check --disable-vcd --disable-libcddb --disable-dvdread \
        --disable-dvdnav --disable-bluray --disable-smbclient --disable-dsm --disable-srt \
        --disable-sout --disable-vlm --disable-taglib --disable-libxml2 --disable-live555 \
        --disable-matroska --disable-gme --disable-sid --disable-ogg \
        --disable-mpg123 --disable-freetype --disable-fribidi --disable-fontconfig \
        --disable-gnutls --disable-secret --disable-kwallet --disable-opencv --disable-sdl-image \
        --disable-dca --disable-flac --disable-libmpeg2 --disable-vorbis --disable-tremor \
        --disable-speex --disable-opus --disable-theora --disable-schroedinger --disable-png \
        --disable-x264 --disable-x26410b --disable-x265 --disable-vpx --disable-aom \
        --disable-dav1d --disable-twolame --disable-fdkaac --disable-zvbi --disable-telx \
        --disable-libass --disable-kate --disable-tiger --disable-css --disable-caca \
        --disable-goom --disable-projectm --disable-vsxu --disable-avahi --disable-udev \
        --disable-mtp --disable-upnp --disable-microdns --disable-libarchive --disable-shout \
        --disable-samplerate --disable-soxr --disable-chromaprint --disable-spatialaudio \
        --disable-libplacebo --disable-gst-decode --disable-crystalhd --disable-faad \
        --disable-mod --disable-mpc --disable-shine --disable-vorbis --disable-d3d11va \
        --disable-dxva2 --disable-mfx \
        --enable-avcodec --enable-avformat --enable-swscale
    # Single targets skip the sources automake makes first for "all"; they are made first.
    make -C compat -j"$jobs"
    make -C src $(built_sources src)
    make -C src -j"$jobs" libvlccore.la
    make -C lib $(built_sources lib)
    make -C lib -j"$jobs" libvlc.la
    make -C modules $(built_sources modules)
    local plugin targets=()
    for plugin in "${vlc_plugins[@]}"; do targets+=("$(basename "$plugin")"); done
    make -C modules -j"$jobs" "${targets[@]}"
    make -C src -j"$jobs" install
    make -C lib -j"$jobs" install
    # The plugins in the folder layout libVLC looks for beside libvlc.dll.
    local folder
    rm -rf "$prefix/lib/vlc/plugins"
    for plugin in "${vlc_plugins[@]}"; do
        folder=$prefix/lib/vlc/plugins/${plugin%%/*}
        mkdir -p "$folder"
        cp "modules/.libs/$(basename "${plugin%.la}").dll" "$folder/"
    done
}

# build PACKAGE INDEX: unpacks the source afresh and builds it, unless it was built before.
build() {
    local package=$1 index=$2 total=${#all_packages[@]} begin=$SECONDS
    local log=$work/logs/$package.log
    if [[ -f "$prefix/.built/$package" ]]; then
        say "[$index/$total] $package: built before"
        return 0
    fi
    say "[$index/$total] $package: unpacking ${dsc[$package]}"
    rm -rf "${work:?}/$package"
    local patches=()
    # libVLC builds from the upstream tarball: Debian's changes are for its Linux packaging.
    [[ "$package" == vlc ]] && patches=(--skip-patches)
    dpkg-source -x "${patches[@]}" "$cache/sources/${dsc[$package]}" "$work/$package" >"$log" 2>&1
    say "[$index/$total] $package: configuring and building (log: $log)"
    # A job of its own, so that a failing command ends it: set -e does not hold in a condition
    # or in a list of commands joined with && or ||.
    (
        cd "$work/$package" || exit 1
        set -ex
        "build_$package"
    ) >>"$log" 2>&1 &
    if ! wait $!; then
        say "[$index/$total] $package FAILED after $((SECONDS - begin)) s; the end of $log:"
        tail -n 40 "$log" >&2
        return 1
    fi
    # The licence texts go into the zip with the binaries.
    local licences=$prefix/share/licences/$package file
    mkdir -p "$licences"
    cp "$work/$package/debian/copyright" "$licences/debian-copyright"
    for file in "$work/$package"/{COPYING,LICENSE,LICENCE,LGPL,GPL}*; do
        [[ -f "$file" ]] && cp "$file" "$licences/"
    done
    touch "$prefix/.built/$package"
    say "[$index/$total] $package: done in $((SECONDS - begin)) s"
}

build_chain() {
    local package index=1
    for package in "${codec_chain[@]}"; do
        index=$((index + 1))
        # Not in a condition: that would turn set -e off for the build's commands.
        build "$package" "$index"
    done
}

build qtbase-opensource-src 1 &
qt_job=$!
build_chain &
chain_job=$!
status=0
wait $chain_job || status=1
wait $qt_job || status=1
if ((status)); then
    say "the Windows dependencies did not build"
    exit 1
fi

# The versions the zip lists beside the licences.
for package in "${all_packages[@]}"; do echo "${dsc[$package]%.dsc}"; done >"$prefix/debian-sources.txt"
# The build trees take gigabytes; their logs stay with the result.
rm -rf "$prefix/build-logs"
mv "$work/logs" "$prefix/build-logs"
rm -rf "$work"
touch "$prefix/.complete"
say "done in $((SECONDS - started)) s; CPU time (user, system) of this script, then of the builds:"
times >&2
say "the Windows dependencies are in $prefix"
echo "$prefix"
