#!/usr/bin/env bash
# The language files beside the built program: all of them complete (every English text
# translated, the same placeholders in the same order, read and applied as the program does),
# the expected languages among them; and the check itself fails on a file that lacks a
# translation, changes a placeholder or is no language file at all.
#   check_language_files.sh TOOL LANG_DIR SOURCE_DIR
set -uo pipefail
tool=${1:?usage: check_language_files.sh TOOL LANG_DIR SOURCE_DIR}
lang=${2:?}
sources=${3:?}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

"$tool" check "$lang" || fail "the shipped language files"
for name in English German French Spanish Italian Polish Brazilian_Portuguese Japanese; do
  [ -f "$lang/VPX_$name.ini" ] || fail "VPX_$name.ini missing"
done

# One broken file among good ones fails the check.
broken() {  # NAME SED-EXPRESSION
  rm -rf "$scratch/lang" && cp -r "$lang" "$scratch/lang"
  sed -e "$2" "$sources/VPX_German.ini" > "$scratch/German.ini"
  cmp -s "$sources/VPX_German.ini" "$scratch/German.ini" && { fail "$1: the edit changed nothing"; return; }
  "$tool" convert "$scratch/German.ini" "$scratch/lang/VPX_German.ini" || { fail "$1: not converted"; return; }
  if "$tool" check "$scratch/lang" > "$scratch/out.txt"; then
    fail "$1 passes the check"
  elif ! grep -q "VPX_German.ini: FAULTY" "$scratch/out.txt"; then
    fail "$1: another file blamed"; cat "$scratch/out.txt"
  fi
}
broken "a missing translation" "0,/^locale=/s/^locale=.*/locale=''/"
broken "a changed placeholder" "0,/^locale=.*%s/s/%s/%d/"
broken "placeholders swapped" "s/^locale='%d Bilder verarbeitet in %s.'/locale='%s Bilder verarbeitet in %d.'/"
broken "an old revision" "0,/^locale_rev=213/s/^locale_rev=213/locale_rev=212/"
rm -rf "$scratch/lang" && cp -r "$lang" "$scratch/lang"
printf 'not a language file' > "$scratch/lang/VPX_Broken.ini"
"$tool" check "$scratch/lang" > "$scratch/out.txt" && fail "a file that is no language file passes"
grep -q "VPX_Broken.ini: FAULTY" "$scratch/out.txt" || fail "the broken file is not named"
exit $status
