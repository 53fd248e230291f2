#!/usr/bin/env bash
# Names no 8-bit code page can spell: Cyrillic, Greek, CJK and emoji entry
# names, stored as UTF-8 and in the packed form, extract under their own
# names, folders included, and the run ends with 0.
. "$(dirname "$0")/gui_lib.bash" "$1"
start_display

names=(
  "Данные/Привет.txt"
  "αβγ/Δοκιμή.txt"
  "数据/测试.txt"
  "mixed 😀 emoji.txt"
)
for n in "${names[@]}"; do
  mkdir -p "$WORK/in/$(dirname "$n")"
  echo "content of $n" > "$WORK/in/$n"
done
inputs=(Данные αβγ 数据 "mixed 😀 emoji.txt")

for form in utf8 packed; do
  opts=(-m1)
  [ "$form" = packed ] && opts+=(--packed-names)
  make_sfx "$WORK/$form.exe" "${opts[@]}" -- "${inputs[@]}" || continue
  run_sfx "$WORK/run-$form" "$WORK/$form.exe" /s
  code=$(wait_exit 60)
  if [ "$code" != 0 ] && window_visible "Error"; then shot "$form-error"; fi
  expect_eq "$code" 0 "$form names"
  for n in "${names[@]}"; do
    expect_eq "$(cat "$WORK/run-$form/$n" 2>/dev/null)" "content of $n" "$form: $n"
  done
  count=$(find "$WORK/run-$form" -mindepth 1 | wc -l)
  expect_eq "$count" 7 "$form: entries beside the right names"
  note "$form names done"
done

finish
