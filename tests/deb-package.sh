#!/usr/bin/env bash
# The Debian package as a user gets it from this build: made with cpack, its control fields and
# dependencies, its files (those of the install rules), lintian's verdict, and its AppStream
# metadata as appstreamcli validates it, with and without a screenshot address.
# Usage: deb-package.sh SOURCE-FOLDER BUILD-FOLDER VERSION
set -euo pipefail
source_dir=$1
build=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
check() { # check WHAT EXPECTED ACTUAL
    if [[ "$2" == "$3" ]]; then
        echo "ok: $1"
    else
        fail "$1: expected '$2', got '$3'"
    fi
}

# Lintian tags accepted on this package, each with its reason (the README lists them too).
accepted_warnings=()

arch=$(dpkg --print-architecture)
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >cpack.log 2>&1) || {
    cat "$work/cpack.log"
    fail "cpack could not make the package"
    exit 1
}
deb=$work/out/videotrim_${version}_${arch}.deb
if [[ ! -f "$deb" ]]; then
    fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"
    exit 1
fi
echo "ok: $(basename "$deb")"

# --- Control fields ------------------------------------------------------------------------------
echo "--- dpkg-deb -I"
dpkg-deb -I "$deb"
field() { dpkg-deb --field "$deb" "$1"; }
check Package videotrim "$(field Package)"
check Version "$version" "$(field Version)"
check Architecture "$arch" "$(field Architecture)"
check Section video "$(field Section)"
check Priority optional "$(field Priority)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is no 'Name <address>'"
[[ -n "$(field Description)" ]] || fail "no Description"

# Depends as one line per group of alternatives, versions dropped: "a | b".
mapfile -t depends < <(field Depends | tr ',' '\n' | sed -E 's/\([^)]*\)//g; s/ +/ /g; s/^ //; s/ $//; s/ \| /|/g')
depends_on() { # depends_on GROUP: GROUP (alternatives joined by |) is one of the groups
    local group
    for group in "${depends[@]}"; do
        [[ "$group" == "$1" ]] && return 0
    done
    return 1
}
# What no linker sees: the ffmpeg program, libVLC's plugins, a CJK font, Qt's translations.
for wanted in ffmpeg vlc-plugin-base vlc-plugin-video-output "fonts-wqy-microhei|fonts-noto-cjk" \
    qttranslations5-l10n; do
    depends_on "$wanted" && echo "ok: Depends on $wanted" || fail "Depends lacks $wanted"
done

check Recommends xdg-user-dirs "$(field Recommends)"

# Every library the program itself links comes from a package that Depends names: the package
# owning the file the dynamic loader picks for it on this machine.
dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/videotrim
mapfile -t needed < <(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
((${#needed[@]} > 0)) || fail "the packaged program links no library"
for library in "${needed[@]}"; do
    path=$(ldd "$program" | awk -v lib="$library" '$1 == lib { print $3 }')
    owner=
    for candidate in "$path" "$(readlink -f "$path")" "/usr$path" "${path#/usr}"; do
        owner=$(dpkg-query -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) && [[ -n "$owner" ]] && break
    done
    if [[ -z "$owner" ]]; then
        fail "no package owns $library ($path)"
    elif printf '%s\n' "${depends[@]}" | tr '|' '\n' | grep -qx "$owner"; then
        echo "ok: $library from $owner"
    else
        fail "$library comes from $owner, which Depends does not name"
    fi
done
file "$program" | grep -q ', stripped' || fail "the packaged program is not stripped"

# --- Files: exactly what the install rules install -----------------------------------------------
echo "--- dpkg-deb -c"
dpkg-deb -c "$deb"
DESTDIR=$work/installed cmake --install "$build" --prefix /usr >/dev/null
installed=$(cd "$work/installed" && find . ! -type d | sed 's|^\./||' | sort)
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort)
if [[ "$installed" == "$packaged" ]]; then
    echo "ok: the package holds the $(wc -l <<<"$packaged") files the install rules install"
else
    fail "the package's files differ from the installed ones:"
    diff <(echo "$installed") <(echo "$packaged") || true
fi
for path in usr/bin/videotrim usr/bin/videotrim-launcher usr/share/applications/videotrim.desktop \
    usr/share/metainfo/videotrim.metainfo.xml usr/share/icons/hicolor/48x48/apps/videotrim.png \
    usr/share/videotrim/icon.ico usr/share/doc/videotrim/copyright \
    usr/share/doc/videotrim/changelog.gz usr/share/man/man1/videotrim.1.gz; do
    grep -qx "$path" <<<"$packaged" || fail "the package lacks $path"
done
for program_path in usr/bin/videotrim usr/bin/videotrim-launcher; do
    check "mode and owner of $program_path" "-rwxr-xr-x root/root" \
        "$(dpkg-deb -c "$deb" | awk -v p="./$program_path" '$6 == p { print $1, $2 }')"
done
# The menu icons in every size desktops ask for, up to the 256 px of HiDPI menus and docks.
for size in 16 32 48 64 128 256; do
    png=usr/share/icons/hicolor/${size}x${size}/apps/videotrim.png
    if grep -qx "$png" <<<"$packaged"; then
        check "$png" "PNG image data, $size x $size" "$(file -b "$work/root/$png" | cut -d, -f1-2)"
    else
        fail "the package lacks $png"
    fi
done
# The launcher finds the program and the icon from its installed place.
grep -q '^Exec=videotrim-launcher' "$work/root/usr/share/applications/videotrim.desktop" ||
    fail "the desktop entry does not run the launcher"

# --- lintian -------------------------------------------------------------------------------------
echo "--- lintian"
lintian --pedantic --display-info "$deb" >"$work/lintian.log" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.log" || true
while read -r severity _ tag _; do
    case "$severity" in
    E:) fail "lintian error $tag" ;;
    W:)
        [[ " ${accepted_warnings[*]} " == *" $tag "* ]] || fail "lintian warning $tag, not one of the accepted ones"
        ;;
    esac
done < <(grep -E '^[EW]: ' "$work/lintian.log")
grep -qE '^[EW]: ' "$work/lintian.log" || echo "ok: lintian reports no error and no warning"

# --- AppStream metadata --------------------------------------------------------------------------
# The id is the desktop file's name, "videotrim"; not reverse-DNS since the project owns no
# domain name (see the README), which is the one finding accepted.
validate() { # validate FILE
    appstreamcli validate --no-net --pedantic --override=cid-desktopapp-is-not-rdns=info "$1"
}
metainfo=$work/root/usr/share/metainfo/videotrim.metainfo.xml
echo "--- appstreamcli validate (packaged)"
validate "$metainfo" || fail "the packaged metainfo does not validate"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[[ -f "$work/root/usr/share/applications/$launchable" ]] ||
    fail "the metainfo launches '$launchable', which the package does not hold"
for summary in '<summary>' '<summary xml:lang="zh_CN">'; do
    grep -q "^ *$summary[^<]" "$metainfo" || fail "the metainfo lacks $summary"
done

# With the public address of the README's screenshot, which only a publisher can give.
echo "--- appstreamcli validate (with a screenshot address)"
cmake -S "$source_dir" -B "$work/published" -DVIDEOTRIM_TESTS=OFF -DVIDEOTRIM_BENCH=OFF \
    -DVIDEOTRIM_SCREENSHOT_URL=https://videotrim.example/screenshot.png >/dev/null
shot=$work/published/videotrim.metainfo.xml
grep -q '<image type="source">https://videotrim.example/screenshot.png</image>' "$shot" ||
    fail "the metainfo has no screenshot with the address given"
validate "$shot" || fail "the metainfo with a screenshot does not validate"

echo "deb-package: $failures failed"
((failures == 0))
