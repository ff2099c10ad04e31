#!/usr/bin/env bash
# Checks that the logic library knows nothing of the layers above it: none of the symbols it
# needs comes from Qt Gui, Qt Widgets, libVLC or the X server's libraries, and the test
# programs that link it alone load none of them.
# Usage: logic-layer.sh LIBRARY.a TEST_PROGRAM...
set -euo pipefail
library=$1
shift
status=0
above='\bQ(Widget|Application|GuiApplication|Pixmap|Image|Icon|Font|FontMetrics|Screen|Window|Painter|Color|Palette|Brush|Pen|Cursor|Accessible|KeyEvent|MouseEvent|DropEvent)\b|^libvlc_|^xcb_'
# Whole demangled names: "U QFont::setFamily(QString const&)" less its type letter, blanks
# and all, since the name's last word may be no more than "const&)".
if found=$(nm -C --undefined-only "$library" | sed -E 's/^[[:space:]]*[[:alpha:]][[:space:]]+//' |
    grep -E "$above" | sort -u) &&
    [[ -n $found ]]; then
    echo "$(basename "$library") needs symbols of a layer above it:"
    echo "$found" | head -n 20
    status=1
fi
for program in "$@"; do
    if loaded=$(readelf -d "$program" | grep -E 'NEEDED.*(Qt5Gui|Qt5Widgets|libvlc|libxcb)'); then
        echo "$(basename "$program") loads a library above the logic:"
        echo "$loaded"
        status=1
    fi
done
((status == 0)) && echo "the logic library and its tests stand on Qt Core alone"
exit $status
