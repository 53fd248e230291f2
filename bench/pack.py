#!/usr/bin/env python3
"""Packing speed and size of kavpack beside gzip and xz, in one run.

    bench/pack.py KAVPACK WORKDIR [RUNS]

Inputs: the first 16 MB of a name-sorted tar of /usr/include (text), the LZ
corpus of bench/lz_corpus.sh (three quarters headers, a quarter shared
libraries), 16 MB of random bytes, and a tree of files (the headers' tar
unpacked) for -j. Every command runs RUNS times (default 3), the commands of
one input taking turns so a changing load slows them alike; the median of
each figure is printed (the peak memory: the largest). CPU seconds (user +
system) are what a shared machine measures best; wall seconds show what -j
gains.
"""
import os
import statistics
import subprocess
import sys
import time

kavpack = os.path.abspath(sys.argv[1])
work = os.path.abspath(sys.argv[2])
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.makedirs(work, exist_ok=True)
MiB = 1 << 20


def make_inputs():
    headers = os.path.join(work, "include16.tar")
    if not os.path.exists(headers):
        tar = subprocess.run(["tar", "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
                              "--mtime=@0", "-C", "/usr", "-cf", "-", "include"],
                             stdout=subprocess.PIPE, check=True).stdout
        with open(headers, "wb") as f:
            f.write(tar[:16 * MiB])
    mixed = os.path.join(work, "mixed16.bin")
    if not os.path.exists(mixed):
        subprocess.run([os.path.join(root, "bench", "lz_corpus.sh"), mixed, "16"],
                       stdout=subprocess.DEVNULL, check=True)
    noise = os.path.join(work, "random16.bin")
    if not os.path.exists(noise):
        with open(noise, "wb") as f:
            f.write(os.urandom(16 * MiB))
    tree = os.path.join(work, "tree")
    if not os.path.exists(tree):
        os.makedirs(tree)
        # The cut tar ends inside a file: tar unpacks what came before and
        # complains about the rest.
        subprocess.run(["tar", "-C", tree, "-xf", headers], stderr=subprocess.DEVNULL)
    return [("text: 16 MB of a tar of /usr/include", headers),
            ("mixed: bench LZ corpus, 16 MB", mixed),
            ("random: 16 MB", noise)], tree


def run(cmd, out):
    """Runs cmd (stdout to out when given); returns wall and CPU seconds and
    the peak memory in MB (of the largest process it waited for)."""
    start = time.monotonic()
    with open(out, "wb") if out else open(os.devnull, "wb") as sink:
        child = subprocess.Popen(cmd, stdout=sink, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    if child.returncode != 0:
        raise subprocess.CalledProcessError(child.returncode, cmd)
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def measure(commands):
    """commands: (name, argv builder, output path, stdout?) taken in turns."""
    figures = {name: ([], [], []) for name, _, _, _ in commands}
    sizes = {}
    for _ in range(runs):
        for name, argv, out, to_stdout in commands:
            if os.path.exists(out):
                os.remove(out)
            wall, cpu, peak = run(argv, out if to_stdout else None)
            figures[name][0].append(wall)
            figures[name][1].append(cpu)
            figures[name][2].append(peak)
            sizes[name] = os.path.getsize(out)
    return [(name, sizes[name], statistics.median(figures[name][1]), statistics.median(figures[name][0]),
             max(figures[name][2])) for name, _, _, _ in commands]


def main():
    inputs, tree = make_inputs()
    print(f"| input | tool | bytes | CPU s | wall s | peak MB |")
    print("|---|---|---|---|---|---|")
    for label, path in inputs:
        out = os.path.join(work, "out")
        commands = [
            ("gzip -6", ["gzip", "-6", "-c", path], out + ".g6", True),
            ("gzip -9", ["gzip", "-9", "-c", path], out + ".g9", True),
            ("xz -6 -T1", ["xz", "-6", "-T1", "-c", path], out + ".xz", True),
        ]
        for level in (1, 2, 3, 4, 5):
            commands.append((f"kavpack -m{level}",
                             [kavpack, "create", "-q", f"-m{level}", "-j1", "-o", out + f".m{level}.kav", path],
                             out + f".m{level}.kav", False))
        for name, size, cpu, wall, peak in measure(commands):
            print(f"| {label} | {name} | {size} | {cpu:.2f} | {wall:.2f} | {peak:.0f} |")
    # Files packed in parallel (a non-solid archive).
    out = os.path.join(work, "tree")
    commands = []
    for level in (1, 3, 5):
        for jobs in (1, 2):
            commands.append((f"kavpack -m{level} -j{jobs}",
                             [kavpack, "create", "-q", f"-m{level}", f"-j{jobs}", "-o",
                              out + f".m{level}j{jobs}.kav", "-C", tree, "."],
                             out + f".m{level}j{jobs}.kav", False))
    # Named without a "|": the row is a cell of a Markdown table.
    commands.append(("tar + gzip -6", ["sh", "-c", f"tar -C '{tree}' -cf - . | gzip -6"], out + ".tgz", True))
    for name, size, cpu, wall, peak in measure(commands):
        print(f"| tree of the same headers | {name} | {size} | {cpu:.2f} | {wall:.2f} | {peak:.0f} |")
    # One large file and a solid stream on every thread: segments of the
    # stream are searched at once.
    headers = inputs[0][1]
    commands = []
    for level in (3, 5):
        for jobs in (1, 2):
            commands.append((f"kavpack -m{level} -j{jobs}",
                             [kavpack, "create", "-q", f"-m{level}", f"-j{jobs}", "-o",
                              out + f".big.m{level}j{jobs}.kav", headers],
                             out + f".big.m{level}j{jobs}.kav", False))
            commands.append((f"kavpack -m{level} --solid -j{jobs}",
                             [kavpack, "create", "-q", f"-m{level}", "--solid", f"-j{jobs}", "-o",
                              out + f".solid.m{level}j{jobs}.kav", "-C", tree, "."],
                             out + f".solid.m{level}j{jobs}.kav", False))
    for name, size, cpu, wall, peak in measure(commands):
        what = "one file: the 16 MB tar" if "--solid" not in name else "solid: the tree"
        print(f"| {what} | {name} | {size} | {cpu:.2f} | {wall:.2f} | {peak:.0f} |")


main()
