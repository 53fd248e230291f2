# Helpers for the end-to-end tests: a scratch folder, self-extractors made by
# kavpack, and a terminal (tmux) to drive the module's prompts.
# Sourced by the tests; $1 = kavsfx, $2 = kavpack.
set -euo pipefail
KAVSFX=$(readlink -f "$1")
KAVPACK=$(readlink -f "$2")
WORK=$(mktemp -d /tmp/kav-e2e.XXXXXX)
SESSION="kav-e2e-$$"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config"
mkdir -p "$HOME"
cleanup() {
  tmux kill-session -t "$SESSION" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# make_sfx OUT [kavpack options...] -- INPUTS... (inputs relative to $WORK/in)
make_sfx() {
  local out=$1; shift
  local opts=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
  shift
  "$KAVPACK" create --sfx "$KAVSFX" "${opts[@]}" -o "$out" -C "$WORK/in" "$@" >/dev/null
}

# term_start DIR COMMAND...: runs the command in a fresh terminal; the exit
# code lands in $WORK/exit.
term_start() {
  local dir=$1; shift
  rm -f "$WORK/exit"
  tmux kill-session -t "$SESSION" 2>/dev/null || true
  tmux new-session -d -s "$SESSION" -x 120 -y 40 \
    "cd '$dir' && $* ; echo \$? > '$WORK/exit'; sleep 600"
}
screen_text() { tmux capture-pane -p -t "$SESSION" -S -200; }
# wait_for TEXT: waits (up to 20 s) until the terminal shows TEXT.
wait_for() {
  for _ in $(seq 1 200); do
    if screen_text | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  screen_text >&2
  fail "terminal never showed: $1"
}
send() { tmux send-keys -t "$SESSION" "$@"; }
# wait_exit: waits for the command to end and prints its exit code.
wait_exit() {
  for _ in $(seq 1 300); do
    if [ -s "$WORK/exit" ]; then cat "$WORK/exit"; return 0; fi
    sleep 0.1
  done
  screen_text >&2
  fail "the module did not end"
}
expect_eq() { [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"; }
