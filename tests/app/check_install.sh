#!/usr/bin/env bash
# Installs the built program into a scratch prefix and checks the freedesktop layout (the
# program in its own folder with a link on the path, the desktop entry, the icon), validates
# the entry when desktop-file-validate is there (required under CI), checks the stock profiles
# and the language files beside the installed program, runs the installed program headless
# over one JPEG with a fresh user (the README's headless run), starts it once more in a fresh
# home with a stock profile, whose file then lists every stock profile, and uninstalls it again.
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
beside=$(dirname "$program")
[ -f "$beside/profiles.ini" ] || fail "profiles.ini not beside the program"
[ -x "$beside/tarnowell-tagdevice" ] || fail "tarnowell-tagdevice not beside the program"
for name in English German French Spanish Italian Polish Brazilian_Portuguese Japanese; do
  file=$beside/Lang/VPX_$name.ini
  if [ ! -f "$file" ]; then
    fail "Lang/VPX_$name.ini not installed"
  elif [ "$(head -c 2 "$file" | od -An -tx1 | tr -d ' ')" != fffe ]; then
    fail "Lang/VPX_$name.ini is not UTF-16 with its byte-order mark"
  fi
done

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

# A first start of the installed program for a fresh user: the stock profiles reach the user's
# profiles file and one of them runs by its name.
home=$scratch/fresh
mkdir -p "$home/home" "$home/config" "$home/data" "$home/cache" "$home/run" "$home/photos"
chmod 700 "$home/run"
convert -size 1600x1200 xc:teal "$home/photos/big.jpg" || fail "making a JPEG"
HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
  XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=offscreen \
  "$prefix/bin/tarnowell" "$home/photos/" "-profile=E-mail (800 px)" -run -autoclose >"$scratch/fresh.log" 2>&1 ||
  { fail "the fresh start's run"; cat "$scratch/fresh.log"; }
[ "$(identify -format '%w' "$home/photos/big (E-mail).jpg" 2>/dev/null)" = 800 ] || fail "the stock profile's output"
user_profiles=$home/data/Pemberlake/vorpex5_profiles.ini
sed '1s/^\xEF\xBB\xBF//' "$beside/profiles.ini" | grep -a '^\[' | tr -d '\r' | while IFS= read -r section; do
  grep -aqF "$section" "$user_profiles" || { echo "FAIL: $section not in the user's profiles"; exit 1; }
done || status=1

# Uninstalling as the README says leaves nothing behind.
xargs -d '\n' rm -- < "$build/install_manifest.txt" || fail "uninstalling"
left=$(find "$prefix" -type f -o -type l)
[ -z "$left" ] || fail "left after uninstalling: $left"
exit $status
