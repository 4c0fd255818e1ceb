#!/usr/bin/env bash
# Launches the real TavrinApp under Xvfb. Without a tray host its panel window appears, and a
# second launch for the same home folder exits at once and leaves one panel; the first launch
# without a source opens "Set Up Tavrin" and not the main window; with a tray host (trayer) a
# launch with a source opens no window and puts its icon into the tray, and a click on the icon
# opens the panel. Skips (77) without xvfb-run, dbus-run-session, xdotool, xwininfo or trayer.
#   launch.sh <TavrinApp>            runs itself again inside xvfb-run
set -euo pipefail
app=$1
for tool in xvfb-run dbus-run-session xdotool xwininfo trayer; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
if [[ -z ${DISPLAY:-} ]]; then
  # A private session bus: without one, Qt's tray lookup can wait for ever on a bus that D-Bus
  # tries to start for the display.
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Waits up to 15 s until `xdotool search` with these arguments finds a window.
wait_for_window() {
  for _ in $(seq 150); do
    xdotool search "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
visible_count() { xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l; }

# A home folder whose settings reach nothing off loopback; "source" given or not.
make_home() {
  mkdir -p "$1"
  local source=${2:+\"source\": \"$2\",}
  cat >"$1/config.json" <<JSON
{ $source "deviceHost": "127.0.0.2", "libraryPath": "$1/library", "rmapiPath": "$work/no-rmapi",
  "httpEnabled": false, "syncIntervalMinutes": 0 }
JSON
}

# Without a tray host and without a source: the panel is a window, and "Set Up Tavrin" opens.
export TAVRIN_HOME=$work/no-tray
make_home "$TAVRIN_HOME"
"$app" & pids+=($!)
wait_for_window --onlyvisible --name '^Set Up Tavrin$' || fail "no setup window at the first launch"
wait_for_window --onlyvisible --name '^Tavrin$' || fail "no panel window without a tray"
[[ $(visible_count '^Tavrin$') == 1 ]] || fail "the main window opened at launch"
timeout 15 "$app" || fail "the second launch did not exit by itself"
[[ $(visible_count '^Tavrin$') == 1 ]] || fail "$(visible_count '^Tavrin$') panel windows after a second launch"
kill "${pids[0]}"; wait "${pids[0]}" 2>/dev/null || true

# With a tray host: the first launch shows only "Set Up Tavrin"; a launch with a source shows no
# window, and its icon sits in the tray.
trayer --edge top --align right --widthtype request --height 24 & pids+=($!)
wait_for_window --class trayer || wait_for_window --name panel || true
sleep 1

export TAVRIN_HOME=$work/tray-first
make_home "$TAVRIN_HOME"
"$app" & pids+=($!)
wait_for_window --onlyvisible --name '^Set Up Tavrin$' || fail "no setup window at the first launch with a tray"
[[ $(visible_count '^Tavrin$') == 0 ]] || fail "a panel or main window showed beside the tray"
kill "${pids[2]}"; wait "${pids[2]}" 2>/dev/null || true

export TAVRIN_HOME=$work/tray
make_home "$TAVRIN_HOME" device
"$app" & pids+=($!)
sleep 3
[[ $(visible_count 'Tavrin') == 0 ]] || fail "a window showed at launch although there is a source and a tray"
kill -0 "${pids[3]}" || fail "TavrinApp ended by itself"
# The tray icon is a small window of TavrinApp's, reparented into trayer's panel window.
tray_panel=$(xdotool search --classname '^panel$' | head -1 || true)
[[ -n $tray_panel ]] || fail "trayer shows no panel"
icon=
[[ -z $tray_panel ]] || icon=$(xwininfo -tree -id "$tray_panel" | sed -n 's/^ *\(0x[0-9a-f]*\) .*("TavrinApp".*/\1/p' | head -1)
if [[ -z $icon ]]; then
  fail "no TavrinApp icon in the tray"
else
  # A click on the icon opens the panel as a popup.
  xdotool mousemove --window "$icon" 5 5 click 1
  wait_for_window --onlyvisible --name '^Tavrin$' || fail "a click on the tray icon opened no panel"
fi
(( failures == 0 )) || exit 1
echo "5 passed, 0 failed"
