#!/usr/bin/env bash
# With Wine's defaults the browser control exists but has no HTML engine:
# the text panes must find that out quickly. A script with a Text and a
# License must bring its first window up within 2 seconds of the same run
# without the browser control (measured beside it, so a slow machine is
# not taken for a slow module), and show both texts as structured text.
. "$(dirname "$0")/gui_lib.bash" "$1"
start_display

mkdir -p "$WORK/in/app"
echo "x" > "$WORK/in/app/x.txt"
cat > "$WORK/script.txt" <<'SCRIPT'
Title=First window
Text
{
<h2>Welcome</h2><p>This installs <b>App</b>.</p><ul><li>one</li><li>two</li></ul>
<p>See <a href="https://example.org/app">the site</a>.</p>
}
License
{
<h3>Terms</h3><p>Use it <b>well</b>.</p><table><tr><td>a</td><td>b</td></tr></table>
}
SCRIPT
make_sfx "$WORK/texts.exe" -m1 --comment "$WORK/script.txt" -- app

# Milliseconds from the start of the module to its first window.
first_window_ms() {
  local t0 t1
  t0=$(date +%s%N)
  run_sfx "$WORK/run-$1" "$WORK/texts.exe"
  if ! wait_window "License" 60 >/dev/null; then
    echo none
    return
  fi
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000 - 400))  # wait_window lets the window paint for 0.4 s
}

base=$(first_window_ms nobrowser)
shot license-nobrowser
lic=$(wait_window "License" 5) && press "$lic" Escape
wait_exit 30 >/dev/null
unset WINEDLLOVERRIDES
defaults=$(first_window_ms defaults)
shot license-defaults
note "first window: ${base} ms without the browser control, ${defaults} ms with Wine's defaults"
if [ "$base" = none ] || [ "$defaults" = none ]; then
  fail "no license window ($base / $defaults)"
else
  [ "$defaults" -le $((base + 2000)) ] ||
    fail "first window after ${defaults} ms with the browser control on (${base} ms without)"
  lic=$(wait_window "License" 5) && press "$lic" Return  # Accept
  if id=$(wait_window "First window" 30); then
    shot start-defaults
    press "$id" Escape
  else
    fail "no start dialog after the license"
  fi
fi
wait_exit 30 >/dev/null
finish
