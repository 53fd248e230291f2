#!/usr/bin/env bash
# Fails when a folder of src/ includes a header of a folder above it. The
# folders, lowest first; each may include its own headers and those of the
# folders before it:
#   format < platform < crypt < unpack < archive < extract < driver < ui
cd "$(dirname "$0")/../src" || exit 1
layers=(format platform crypt unpack archive extract driver ui)
rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}
bad=0
for folder in "${layers[@]}"; do
  [ -d "$folder" ] || continue
  mine=$(rank "$folder")
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
    theirs=$(rank "$target")
    if [ "$theirs" -gt "$mine" ]; then
      echo "src/$file:$line: $folder includes $target, which sits above it: $text" >&2
      bad=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "$folder")
done
[ "$bad" = 0 ] && echo "layers: no folder of src/ includes one above it"
exit "$bad"
