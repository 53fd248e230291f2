# Shared by the Windows GUI tests: a virtual display with a window manager,
# the module run under wine64, windows found and driven with xdotool, and
# screenshots kept in the build folder. Sourced with the build folder as $1.
set -uo pipefail

BUILD=$(cd "$1" && pwd)
TEST_NAME=$(basename "$0" .sh)
KAVSFX="$BUILD/src/kavsfx.exe"
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [ -z "${KAVPACK:-}" ]; then
  for candidate in "$REPO/build-win-native/pack/kavpack" "$REPO/build/native/pack/kavpack" \
                   "$REPO/build/pack/kavpack"; do
    if [ -x "$candidate" ]; then KAVPACK=$candidate; break; fi
  done
fi
ARTIFACTS="$BUILD/wine-artifacts"
WORK="$BUILD/wine-work/$TEST_NAME"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=wineserver
# No browser control: Wine's own one, without its HTML engine, is created
# and then never delivers a document, so each run's first text pane would
# wait its half second before the plain-text fallback. Tests that want that
# path put ieframe back (with_browser_shell); first_window.sh runs with
# Wine's defaults.
NO_BROWSER="mscoree,mshtml,ieframe="
export WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="$NO_BROWSER"

FAILED=0
XVFB_PID="" WM_PID="" RUN_PID=""

fail() { echo "FAIL [$TEST_NAME]: $*" >&2; FAILED=1; }
# A test that cannot run checked nothing: by hand that is a note, but where
# every tool must be there (scripts/test.sh sets KAV_REQUIRE_ALL) it fails.
skip() {
  if [ -n "${KAV_REQUIRE_ALL:-}" ]; then
    echo "FAIL [$TEST_NAME]: cannot run: $*" >&2
    exit 1
  fi
  echo "SKIP [$TEST_NAME]: $*"
  exit 0
}

for tool in Xvfb openbox xdotool import; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x "$WINE" ] || skip "wine64 is not installed"
[ -f "$KAVSFX" ] || skip "no $KAVSFX in the build folder"
[ -n "${KAVPACK:-}" ] && [ -x "$KAVPACK" ] || skip "no native kavpack (set KAVPACK)"

rm -rf "$WORK"
mkdir -p "$WORK" "$ARTIFACTS"

cleanup() {
  # Only this prefix's server: every wine process of the test goes with it.
  "$WINESERVER" -k 2>/dev/null
  [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

# The dialogs' font is the system's UI font ("MS Shell Dlg", which Wine
# maps to Tahoma); GDI takes the letters it lacks (CJK) from the fonts linked
# to it, and the edit controls' text layout from its own fallback font
# (SimSun for Chinese), as on Windows. Wine here loads neither its own Tahoma
# (it is put into the prefix's font folder; not its bold, which Wine's rich
# edit control draws with the regular face's glyph numbers) nor the CJK fonts
# its links and fallback name: both go to a CJK font that is installed, else
# CJK letters show as boxes. Boots the prefix when it is new; the registry settings are
# made where the prefix's saved registry lacks them.
CJK_FONT_LINK=""
prepare_prefix() {
  if [ ! -d "$WINEPREFIX" ]; then
    timeout 300 "$WINE" wineboot --init >/dev/null 2>&1
  fi
  local fonts="$WINEPREFIX/drive_c/windows/Fonts" font file family name
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
  mkdir -p "$fonts"
  for file in tahoma.ttf; do
    [ -f "$fonts/$file" ] && continue
    font=$(ls /usr/share/wine/fonts/$file /usr/lib/wine/fonts/$file 2>/dev/null | head -1)
    [ -n "$font" ] || skip "Wine's $file is not installed (package fonts-wine)"
    cp "$font" "$fonts/"
  done
  font=$(fc-list :lang=zh file family 2>/dev/null | sort | head -1)
  [ -n "$font" ] || skip "no CJK font installed (fc-list :lang=zh; package fonts-droid-fallback)"
  file=$(basename "${font%%:*}")
  family=${font#*: }
  family=${family%%,*}
  CJK_FONT_LINK="$file,$family"
  if ! grep -qF "\"$CJK_FONT_LINK" "$WINEPREFIX/system.reg" 2>/dev/null; then
    for name in "Tahoma" "Microsoft Sans Serif"; do
      "$WINE" reg add "$key\\FontLink\\SystemLink" /v "$name" /t REG_MULTI_SZ \
        /d "$CJK_FONT_LINK" /f >/dev/null 2>&1 || fail "could not link $name to $CJK_FONT_LINK"
    done
  fi
  if ! grep -qF "\"SimSun\"=\"$family\"" "$WINEPREFIX/system.reg" 2>/dev/null; then
    "$WINE" reg add "$key\\FontSubstitutes" /v SimSun /t REG_SZ /d "$family" /f >/dev/null 2>&1 ||
      fail "could not make SimSun stand for $family"
  fi
}

start_display() {
  local n
  for n in $(seq 91 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    local i
    for i in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if kill -0 "$XVFB_PID" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      openbox >/dev/null 2>&1 &
      WM_PID=$!
      sleep 0.5
      # A server left by programs run without this display (the unit tests)
      # would host the windows with a desktop that has no keyboard focus:
      # the first key typed into a window was lost. This script's own one.
      "$WINESERVER" -k 2>/dev/null
      "$WINESERVER" -w 2>/dev/null
      prepare_prefix
      # One server for the whole script: starting one costs seconds.
      "$WINESERVER" -p >/dev/null 2>&1
      return 0
    fi
    XVFB_PID=""
  done
  skip "no free display"
}

# make_sfx OUT [kavpack options...] -- INPUTS... (inputs relative to $WORK/in)
make_sfx() {
  local out=$1; shift
  local opts=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
  shift
  "$KAVPACK" create --sfx "$KAVSFX" "${opts[@]}" -C "$WORK/in" -o "$out" "$@" >/dev/null ||
    { fail "kavpack could not make $out"; return 1; }
}

# run_sfx DIR EXE [ARGS...]: starts the module in DIR in the background.
run_sfx() {
  local dir=$1 exe=$2; shift 2
  mkdir -p "$dir"
  rm -f "$WORK/exit-code"
  ( cd "$dir" && timeout 120 "$WINE" "$exe" "$@"; echo $? > "$WORK/exit-code.tmp"
    mv "$WORK/exit-code.tmp" "$WORK/exit-code" ) &
  RUN_PID=$!
}

# Runs a command with Wine's browser shell present (no HTML engine).
with_browser_shell() { WINEDLLOVERRIDES="mscoree,mshtml=" "$@"; }

running() { [ ! -e "$WORK/exit-code" ]; }

# wait_exit [SECONDS]: prints the module's exit code ("timeout" when it
# did not end in time; it is then stopped).
wait_exit() {
  local limit=${1:-60} i
  for i in $(seq $((limit * 10))); do
    running || break
    sleep 0.1
  done
  if running; then
    "$WINESERVER" -k 2>/dev/null
    sleep 1
    "$WINESERVER" -p >/dev/null 2>&1
    echo timeout
    return
  fi
  cat "$WORK/exit-code"
}

# wait_window TITLE [SECONDS]: prints the X window id of a visible window
# with exactly that title, or nothing.
wait_window() {
  local title=$1 limit=${2:-30} i id
  for i in $(seq $((limit * 5))); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | tail -1)
    if [ -n "$id" ]; then
      sleep 0.4  # let it paint
      echo "$id"
      return 0
    fi
    sleep 0.2
  done
  return 1
}

window_visible() {
  xdotool search --onlyvisible --name "^${1}\$" >/dev/null 2>&1
}

# press WINDOW KEYS...: activates the window and types the keys.
press() {
  local id=$1; shift
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || xdotool windowfocus --sync "$id" >/dev/null 2>&1
  sleep 0.2
  xdotool key --clearmodifiers "$@"
  sleep 0.3
}

type_text() {
  local id=$1 text=$2
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || xdotool windowfocus --sync "$id" >/dev/null 2>&1
  xdotool type --delay 30 "$text"
  sleep 0.2
}

# note TEXT: a line with the seconds since the start of the script.
# A run that ended with errors shows the summary box and then the dialog
# with the log: answers the box (waiting up to SECONDS, default 30), takes
# screenshot SHOT of the log and closes it with KEY. Status 1 when no summary
# box came, 2 when no dialog followed it.
close_error_summary() {  # KEY SHOT [SECONDS]
  local box dlg
  box=$(wait_window "Error" "${3:-30}") || return 1
  press "$box" Return
  dlg=$(wait_window "Tarvix self-extracting archive" 30) || return 2
  shot "$2"
  press "$dlg" "$1"
}

note() { echo "  [$TEST_NAME +${SECONDS}s] $*"; }

shot() {
  import -window root "$ARTIFACTS/$TEST_NAME-$1.png" 2>/dev/null || fail "screenshot $1 failed"
}

expect_eq() {
  [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"
}

finish() {
  if [ "$FAILED" = 0 ]; then echo "PASS [$TEST_NAME]"; fi
  exit "$FAILED"
}
