#!/usr/bin/env bash
# Runs a Qt program on a fresh Xvfb display (the xcb platform, no tray host) with a private
# session bus: without one, Qt's tray lookup asks D-Bus to start a bus for the display and can
# wait on it for ever. Skips (77) without xvfb-run or dbus-run-session.
#   under-xvfb.sh <program> [arguments…]
set -euo pipefail
for tool in xvfb-run dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
export QT_QPA_PLATFORM=xcb
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
