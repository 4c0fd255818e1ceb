#!/usr/bin/env bash
# Launches the real TavrinApp under Xvfb: without a tray host its panel window appears; a
# second launch for the same home folder exits at once and leaves one window; with a tray host
# (trayer) no window shows at launch. Skips (77) without xvfb-run, xdotool or trayer.
#   launch.sh <TavrinApp>            runs itself again inside xvfb-run
set -euo pipefail
app=$1
for tool in xvfb-run xdotool trayer; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# Waits up to 15 s until `xdotool search` with these arguments finds a window.
wait_for_window() {
  for _ in $(seq 150); do
    xdotool search "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Without a tray host: the panel is a window.
export TAVRIN_HOME=$work/no-tray
"$app" & pids+=($!)
wait_for_window --onlyvisible --name '^Tavrin$' || { echo "FAIL: no panel window without a tray"; exit 1; }
timeout 15 "$app" || { echo "FAIL: the second launch did not exit by itself"; exit 1; }
count=$(xdotool search --onlyvisible --name '^Tavrin$' | wc -l)
[[ $count == 1 ]] || { echo "FAIL: $count panel windows after a second launch"; exit 1; }
kill "${pids[0]}"; wait "${pids[0]}" 2>/dev/null || true

# With a tray host: the icon goes into the tray and no window shows at launch.
trayer --edge top --align right --widthtype request --height 24 & pids+=($!)
wait_for_window --class trayer || wait_for_window --name panel || true
export TAVRIN_HOME=$work/tray
"$app" & pids+=($!)
sleep 3
if xdotool search --onlyvisible --name '^Tavrin$' >/dev/null 2>&1; then
  echo "FAIL: a window showed at launch although there is a tray"
  exit 1
fi
kill -0 "${pids[2]}" || { echo "FAIL: TavrinApp ended by itself"; exit 1; }
echo "1 passed, 0 failed"
