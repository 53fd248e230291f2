#!/usr/bin/env bash
# Checks an installed kavsfx set as a publisher meets it: kavpack in
# PREFIX/bin finds its modules by name, makes self-extractors that extract,
# and comes with its manual page and bash completion.
# Usage: check_installed.sh PREFIX   (KAV_REQUIRE_ALL=1: the Windows modules
# must be there too)
set -u
prefix=$(realpath "$1")
kavpack=$prefix/bin/kavpack
work=$(mktemp -d /tmp/kav-installed.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

[ -x "$kavpack" ] || { echo "FAIL: no $kavpack"; exit 1; }
mkdir -p in/docs
printf 'read me\n' > in/docs/readme.txt
seq 1 5000 > in/numbers.txt
printf 'Title=Installed\r\n' > script.txt

# --help lists the modules where they were installed.
help=$("$kavpack" --help) || fail "--help"
grep -qx "  posix  $prefix/share/kavsfx/kavsfx-posix" <<<"$help" || fail "--help does not list the posix module: $(tail -4 <<<"$help")"

# A POSIX self-extractor by name, made by an unprivileged user as well.
"$kavpack" create -q --sfx posix --comment script.txt -o setup -C in . || fail "--sfx posix"
mkdir out && (cd out && ../setup -s >/dev/null 2>&1) || fail "the posix self-extractor failed"
diff -r in out || fail "the posix self-extractor extracted something else"
cmp -n "$(stat -c %s "$prefix/share/kavsfx/kavsfx-posix")" setup "$prefix/share/kavsfx/kavsfx-posix" ||
  fail "setup does not start with the installed module"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  mkdir nobody && chown 65534:65534 nobody
  (cd nobody && setpriv --reuid=65534 --regid=65534 --clear-groups "$kavpack" create -q --sfx posix -o setup -C ../in .) ||
    fail "--sfx posix as an unprivileged user"
fi

# The Windows modules: the self-extractor starts with the installed module
# and its archive tests and extracts intact with the module's own code.
for kind in win32 win64; do
  module=$prefix/share/kavsfx/kavsfx-$kind.exe
  if [ ! -f "$module" ]; then
    if [ -n "${KAV_REQUIRE_ALL:-}" ]; then fail "no $kind module installed"; else echo "note: no $kind module installed; not checked"; fi
    continue
  fi
  grep -qx "  $kind  $module" <<<"$help" || fail "--help does not list $module"
  "$kavpack" create -q --sfx "$kind" -o "setup-$kind.exe" -C in . || fail "--sfx $kind"
  cmp -n "$(stat -c %s "$module")" "setup-$kind.exe" "$module" || fail "setup-$kind.exe does not start with the module"
  head -c 2 "setup-$kind.exe" | grep -q MZ || fail "setup-$kind.exe is not a Windows program"
  "$kavpack" test "setup-$kind.exe" >/dev/null || fail "kavpack test setup-$kind.exe"
  "$kavpack" extract -C "x-$kind" "setup-$kind.exe" >/dev/null && diff -r in "x-$kind" || fail "extract setup-$kind.exe"
done

# The manual page: there, clean for groff, and naming every option of --help.
man1=$prefix/share/man/man1/kavpack.1
if [ -f "$man1" ]; then
  warnings=$(groff -man -ww -z "$man1" 2>&1) || fail "groff failed on the manual page"
  [ -z "$warnings" ] || fail "groff warns: $warnings"
  plain=$(sed 's/\\-/-/g' "$man1")
  for opt in $(grep -oE -- '(^| )--?[a-zA-Z][-a-zA-Z0-9]*' <<<"$help" | sort -u); do
    grep -qF -- "$opt" <<<"$plain" || fail "the manual page lacks $opt"
  done
else
  fail "no manual page at $man1"
fi

# Bash completion: commands, module names after --sfx, each command's options.
completion=$prefix/share/bash-completion/completions/kavpack
if [ -f "$completion" ]; then
  complete_words() { # complete_words WORD...: what completing the last word offers
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kavpack; echo "${COMPREPLY[*]}"' _ "$completion" "$@"
  }
  [ "$(complete_words kavpack ex)" = extract ] || fail "completion of a command"
  [ "$(complete_words kavpack create --sfx w)" = "win32 win64" ] || fail "completion after --sfx: $(complete_words kavpack create --sfx w)"
  for command in create list test extract; do
    offered=" $(complete_words kavpack "$command" -) "
    # The options help gives for this command: its section up to the next one.
    # test shares the options extract lists, but for where to write.
    from=$command; [ "$command" = test ] && from=extract
    section=$(awk -v c="$from:" '$1 == c {on = 1} on && /^[a-z]+: / && $1 != c {on = 0} on' <<<"$help")
    [ -n "$section" ] || fail "--help has no section for $from"
    for opt in $(grep -oE -- '^  (-[a-zA-Z0-9]+|--[a-z][-a-z]*)(, --[a-z][-a-z]*)*' <<<"$section" | tr -d ',' ); do
      [[ $opt == -m* ]] && opt=-m3
      [ "$command" = test ] && [[ $opt == -C || $opt == --directory || $opt == --overwrite ]] && continue
      [[ $offered == *" $opt "* ]] || fail "completion of $command lacks $opt"
    done
  done
else
  fail "no bash completion at $completion"
fi

[ "$fails" -eq 0 ] && echo "installed set: all passed"
exit $((fails > 0))
