#!/usr/bin/env bash
# Installs the built program into a scratch prefix and checks the freedesktop layout (the
# program in its own folder with a link on the path, the desktop entry, the icon), validates
# the entry when desktop-file-validate is there (required under CI), and runs the installed
# program headless over one JPEG with a fresh user (the README's headless run), and
# uninstalls it again.
#   check_install.sh BUILD_DIR
set -uo pipefail
build=${1:?usage: check_install.sh BUILD_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
status=0
fail() { echo "FAIL: $*"; status=1; }

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; exit 1; }
for file in bin/tarnowell share/applications/tarnowell.desktop share/icons/hicolor/48x48/apps/tarnowell.png; do
  [ -e "$prefix/$file" ] || fail "$file not installed"
done
[ -L "$prefix/bin/tarnowell" ] || fail "bin/tarnowell is not a link"
program=$(readlink -f "$prefix/bin/tarnowell")
case $program in "$prefix"/lib*/tarnowell/tarnowell) ;; *) fail "the link leads to $program" ;; esac

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/tarnowell.desktop" || fail "desktop-file-validate"
elif [ -n "${CI:-}" ]; then
  fail "desktop-file-validate missing"
else
  echo "desktop-file-validate missing: the entry is not validated"
fi

# The README's headless run, over the installed program.
mkdir -p "$scratch/installed/app"
ln -s "$prefix/bin/tarnowell" "$scratch/installed/app/tarnowell"
"$(dirname "$0")/../../scripts/headless_run.sh" "$scratch/installed" --count 1 || fail "the installed program's run"

# Uninstalling as the README says leaves nothing behind.
xargs -d '\n' rm -- < "$build/install_manifest.txt" || fail "uninstalling"
left=$(find "$prefix" -type f -o -type l)
[ -z "$left" ] || fail "left after uninstalling: $left"
exit $status
