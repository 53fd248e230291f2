#!/usr/bin/env bash
# The first window with Wine's defaults (the browser control left on, unlike
# the other GUI tests): an installer with a start text, and one with a
# license, must show their first dialog within 2 seconds of the module's own
# start. Wine's part is measured apart:
# in a prefix that is booted and a session kept alive, a launch of a program
# that shows a box at once (tests/dialogs/window_probe.cpp) is the cost of
# starting any GUI program; the module's part is its launch-to-window time
# less that. Each is the best of a few launches, so that a busy machine's
# spikes do not decide.
. "$(dirname "$0")/gui_lib.bash" "$1"
PROBE="$BUILD/tests/window_probe.exe"
[ -f "$PROBE" ] || skip "no $PROBE (a build with KAV_TESTS=ON)"
LIMIT_MS=2000
LAUNCHES=3
# A prefix of its own, booted quietly (prefix creation is not measured);
# the runs themselves get Wine's default libraries.
export WINEPREFIX="$BUILD/wineprefix-defaults"
start_display
unset WINEDLLOVERRIDES
# One Windows process that waits on a pipe keeps Wine's session (services,
# desktop) up between the launches, as on a desktop where Wine already runs.
mkfifo "$WORK/keep"
"$WINE" cmd.exe < "$WORK/keep" > /dev/null 2>&1 &
exec 9> "$WORK/keep"
"$WINE" cmd.exe /c exit > /dev/null 2>&1

mkdir -p "$WORK/in/app"
echo "hello" > "$WORK/in/app/readme.txt"
printf 'Title=First window\nText\n{\nWelcome to <b>Demo</b>.<br>\nThis puts the demo files into the folder below.\n}\n' > "$WORK/script.txt"
make_sfx "$WORK/setup.exe" -m3 --comment "$WORK/script.txt" -- app
# With a license the license dialog is the first window, with its own pane.
printf 'License=First license\n{\nYou must agree to <b>these</b> terms.<br>\n}\n' > "$WORK/license.txt"
make_sfx "$WORK/licensed.exe" -m3 --comment "$WORK/license.txt" -- app

now_ms() { date +%s%3N; }

# launch_ms SHOT TITLE COMMAND...: milliseconds from the launch until a
# visible window of that title (then screenshot SHOT, unless empty); the
# program is then ended. Empty when no window came.
launch_ms() {
  local shot_name=$1 title=$2 start id i; shift 2
  start=$(now_ms)
  ( cd "$WORK" && exec timeout 120 "$@" > /dev/null 2>&1 ) &
  local pid=$!
  for i in $(seq 1200); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | tail -1)
    [ -n "$id" ] && break
    sleep 0.02
  done
  [ -n "$id" ] && echo $(( $(now_ms) - start ))
  [ -n "$id" ] && [ -n "$shot_name" ] && { sleep 0.5; shot "$shot_name"; }
  [ -n "$id" ] && press "$id" Escape
  for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

best() { sort -n | head -1; }

module_times=() license_times=() wine_times=()
for n in $(seq $LAUNCHES); do
  t=$(launch_ms "" "Window probe" "$WINE" "$PROBE")
  [ -n "$t" ] && wine_times+=("$t")
  t=$(launch_ms "$([ "$n" = 1 ] && echo module)" "First window" "$WINE" "$WORK/setup.exe")
  [ -n "$t" ] && module_times+=("$t")
  t=$(launch_ms "$([ "$n" = 1 ] && echo license)" "First license" "$WINE" "$WORK/licensed.exe")
  [ -n "$t" ] && license_times+=("$t")
done
note "probe: ${wine_times[*]:-none} ms; module: ${module_times[*]:-none} ms; license: ${license_times[*]:-none} ms"
[ ${#wine_times[@]} -gt 0 ] || fail "the probe never showed its window"
# check_launches WHAT TIMES...: every launch showed the window, the best
# within the limit beyond Wine's own start.
check_launches() {
  local what=$1; shift
  [ $# -lt $LAUNCHES ] && fail "the $what showed no window in $((LAUNCHES - $#)) of $LAUNCHES launches"
  [ ${#wine_times[@]} -gt 0 ] && [ $# -gt 0 ] || return
  local wine_ms module_ms own
  wine_ms=$(printf '%s\n' "${wine_times[@]}" | best)
  module_ms=$(printf '%s\n' "$@" | best)
  own=$((module_ms - wine_ms))
  note "best launch to window: $what $module_ms ms, Wine's own start $wine_ms ms, the module's part $own ms"
  [ "$own" -le "$LIMIT_MS" ] ||
    fail "the $what's first window took $own ms beyond Wine's own start (limit $LIMIT_MS ms)"
}
check_launches module "${module_times[@]}"
check_launches "licensed module" "${license_times[@]}"
exec 9>&-
finish
