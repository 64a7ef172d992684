#!/usr/bin/env python3
"""Times btdx update on a tree of 3,000 files that the archive holds: once
after every file changed (all of them deflated again), once with nothing
changed (the archive left as it is). Median wall and processor times, peak
RSS and the ratio of the medians."""
import os
import random
import shutil
import statistics
import subprocess
import sys

from measure_extract import timed, settle
from text_payload import TextSource

FILES = 3000


def sizes(total):
    """3,000 sizes adding up to about `total` bytes: most files small, some
    large, as a tree of sources, documents and media is."""
    rng = random.Random(3000)
    weights = [rng.choice((1, 1, 1, 2, 4, 8, 30, 120)) * rng.uniform(0.5, 1.5) for _ in range(FILES)]
    scale = total / sum(weights)
    return [max(1, int(w * scale)) for w in weights]


def make_tree(folder, total, variant):
    """The tree: a third noise (deflate gains nothing), the rest text, in
    30 folders. `variant` changes the last bytes of every file."""
    shutil.rmtree(folder, ignore_errors=True)
    text = TextSource(42)
    rng = random.Random(7)
    for i, size in enumerate(sizes(total)):
        path = os.path.join(folder, "d%02d" % (i % 30), "f%04d.%s" % (i, "bin" if i % 3 == 0 else "txt"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        body = rng.randbytes(size) if i % 3 == 0 else text.take(size)
        with open(path, "wb") as out:
            out.write(body[:-1] + bytes([variant]))


def series(title, command, prepare, runs):
    results = []
    for run in range(runs + 1):
        prepare()
        settle()
        result = timed(command)
        if run > 0:  # the first is a warm-up
            results.append(result)
    wall = statistics.median(r[0] for r in results)
    print("  %-44s median %7.3f s wall  %7.3f s processor  peak RSS %7d KiB  (each: %s)" % (
        title, wall, statistics.median(r[1] for r in results), max(r[2] for r in results),
        " ".join("%.3f" % r[0] for r in results)), flush=True)
    return wall


def main():
    program, work, runs, megabytes = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    tree = os.path.join(work, "update-changes")
    archive = os.path.join(work, "update-changes.arc")
    total = megabytes << 20
    print("btdx update -j 2 of %d files, %d MiB (%d runs after a warm-up)" % (FILES, megabytes, runs), flush=True)
    make_tree(tree, total, 0)
    subprocess.run([program, "create", "-q", "-j", "2", "-C", tree, archive, "."], check=True)
    command = [program, "update", "-q", "-j", "2", "-C", tree, archive, "."]
    state = {"variant": 0}

    def everything_changed():
        # Each file's last byte flipped between two values: every entry differs.
        state["variant"] ^= 1
        for folder, _, names in os.walk(tree):
            for name in names:
                with open(os.path.join(folder, name), "r+b") as file:
                    file.seek(-1, os.SEEK_END)
                    file.write(bytes([state["variant"]]))

    full = series("every file changed (all deflated again)", command, everything_changed, runs)
    before = os.stat(archive)
    same = series("nothing changed (archive left as it is)", command, lambda: None, runs)
    after = os.stat(archive)
    untouched = (before.st_ino, before.st_mtime_ns) == (after.st_ino, after.st_mtime_ns)
    print("  nothing changed / every file changed: %.3f (target < 0.100); archive untouched: %s" % (
        same / full, "yes" if untouched else "NO"))
    shutil.rmtree(tree, ignore_errors=True)
    os.remove(archive)


if __name__ == "__main__":
    main()
