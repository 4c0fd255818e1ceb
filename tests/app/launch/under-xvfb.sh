#!/usr/bin/env bash
# Runs a Qt program on a fresh Xvfb display (the xcb platform, no tray host). Skips (77)
# without xvfb-run.
#   under-xvfb.sh <program> [arguments…]
set -euo pipefail
command -v xvfb-run >/dev/null || { echo "skipped: xvfb-run is not installed"; exit 77; }
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
