#!/usr/bin/env bash
# Installs the built program into a scratch prefix and checks the freedesktop layout (the
# program in its own folder with a link on the path, the desktop entry, the icon), validates
# the entry when desktop-file-validate is there (required under CI), and runs the installed
# program headless over one JPEG with a fresh user.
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

export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_CONFIG_DIRS=$scratch/etc \
       XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/run \
       TMPDIR=$scratch/tmp QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS" "$XDG_DATA_HOME/Pemberlake" "$XDG_CACHE_HOME" \
         "$XDG_RUNTIME_DIR" "$TMPDIR" "$scratch/photos" "$scratch/out"
chmod 700 "$XDG_RUNTIME_DIR"
convert -size 300x200 xc:orange "$scratch/photos/photo.jpg" || { echo "ImageMagick missing"; exit 1; }
cat > "$XDG_DATA_HOME/Pemberlake/vorpex5_profiles.ini" <<INI
[Small]
Width=100
Height=100
ResUnit=RU_Pixel
Format=FM_Jpeg
Mode=RM_Fit
Destination=$scratch/out
FilenameMask=%F
INI
timeout 120 "$prefix/bin/tarnowell" "$scratch/photos/" -profile=Small -run -autoclose
code=$?
[ "$code" = 0 ] || fail "the installed program ended with $code"
[ "$(identify -format %w "$scratch/out/photo.jpg" 2>/dev/null)" = "100" ] || fail "no output 100 pixels wide"
# The first start publishes the quick profiles' desktop entry in the user's data folder.
[ -f "$XDG_DATA_HOME/applications/tarnowell.desktop" ] || fail "no user desktop entry"
exit $status
