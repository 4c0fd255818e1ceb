#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that both programs, the desktop entry
# and the icon land where the desktop looks for them, and that the entry starts the installed
# TavrinApp.
#   install.sh <build folder>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/tavrin bin/TavrinApp share/applications/tavrin.desktop share/icons/hicolor/scalable/apps/tavrin.svg; do
  [[ -e $prefix/$file ]] || { echo "FAIL: $file is not installed"; exit 1; }
done
[[ -x $prefix/bin/tavrin && -x $prefix/bin/TavrinApp ]] || { echo "FAIL: the programs are not executable"; exit 1; }
entry=$prefix/share/applications/tavrin.desktop
grep -qx 'Icon=tavrin' "$entry" || { echo "FAIL: the entry names no tavrin icon"; exit 1; }
grep -q '^Exec=.*/bin/TavrinApp$' "$entry" || { echo "FAIL: the entry does not start TavrinApp"; exit 1; }
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
echo "1 passed, 0 failed"
