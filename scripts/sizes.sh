#!/usr/bin/env bash
# Prints the size of each module flavour (stripped).
#   scripts/sizes.sh                 the three modules of build/
#   scripts/sizes.sh --map MAPFILE   what takes the space in a module linked
#                                    with -DKAV_MAP=ON (largest objects per
#                                    section of the file)
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--map" ]; then
  exec python3 - "${2:?usage: sizes.sh --map MAPFILE}" <<'PY'
import collections, re, sys
lines = open(sys.argv[1]).read().split("\n")
sizes = collections.defaultdict(collections.Counter)
section = None
for i, line in enumerate(lines):
    m = re.match(r"^(\.\w+)\s", line)
    if m:
        section = m.group(1)
    # An input section: its name, then (on the same line or the next) address, size, object.
    m = re.match(r"^ (\.[\w.$]+)(?:\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+))?\s*$", line)
    if not m or section is None:
        continue
    size, obj = m.group(2), m.group(3)
    if size is None and i + 1 < len(lines):
        n = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)", lines[i + 1])
        if n:
            size, obj = n.group(1), n.group(2)
    if size:
        sizes[section][re.sub(r".*/", "", obj)] += int(size, 16)
for section in (".text", ".data", ".rdata", ".eh_frame", ".rsrc"):
    c = sizes.get(section)
    if not c:
        continue
    print(f"{section}: {sum(c.values())} bytes")
    for obj, n in c.most_common(12):
        print(f"  {n:8d}  {obj}")
PY
fi
for f in build/native/src/kavsfx build/win-x86_64/src/kavsfx.exe build/win-i686/src/kavsfx.exe; do
  if [ -e "$f" ]; then
    printf '%-36s %8d bytes\n' "$f" "$(stat -c %s "$f")"
  fi
done
