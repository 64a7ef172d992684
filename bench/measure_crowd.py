#!/usr/bin/env python3
"""Times btdx cat of one name, which plans the path of every entry, in an
archive of names chosen to crowd one stretch of a table keyed by a fixed
string hash (crowd_names), against an archive of as many random names of
the same lengths. Every entry points at the same one byte. The archives
are written into the work folder once and kept for later runs.
BENCH_ROWS=random (or crowded) measures only that row: the program from
before the hash was keyed takes hours on the crowded one."""
import os
import random
import statistics
import struct
import subprocess
import sys
import time


def write_archive(path, names):
    count = len(names)
    data_offset = 24 + 36 * count
    record = struct.pack("<4IQ3I", 0, 0, 0, 0, data_offset, 0, 1, 0)
    table = b"".join(struct.pack("<H", len(name)) + name for name in names)
    with open(path + ".part", "wb") as out:
        out.write(b"BTDX" + struct.pack("<I", 1) + b"GNRL" + struct.pack("<iq", count, data_offset + 1))
        out.write(record * count)
        out.write(b"x")
        out.write(table)
    os.rename(path + ".part", path)


def payloads(generator, work, count):
    crowded = os.path.join(work, "crowd-%d.arc" % count)
    plain = os.path.join(work, "plain-%d.arc" % count)
    names_file = os.path.join(work, "crowd-%d.names" % count)
    if not os.path.exists(names_file):
        with open(names_file + ".part", "wb") as out:
            subprocess.run([generator, str(count)], stdout=out, check=True)
        os.rename(names_file + ".part", names_file)
    with open(names_file, "rb") as names_in:
        names = names_in.read().split(b"\n")[:count]
    if not os.path.exists(crowded):
        write_archive(crowded, names)
    letters = b"abcdefghijklmnopqrstuvwxyz0123456789"
    rand = random.Random(1)
    plain_names = [bytes(rand.choice(letters) for _ in name) for name in names]
    if not os.path.exists(plain):
        write_archive(plain, plain_names)
    # Each archive is asked for its last name.
    return (crowded, names[-1].decode()), (plain, plain_names[-1].decode())


def timed(command):
    """Wall seconds, processor seconds (user and system) and peak RSS in
    KiB, as /usr/bin/time reports them; the output goes to /dev/null."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        result = subprocess.run(["/usr/bin/time", "-f", "%M %U %S"] + command, stdout=null,
                                stderr=subprocess.PIPE, check=False)
        seconds = time.perf_counter() - start
    rss, user, system = result.stderr.decode().strip().splitlines()[-1].split()
    return seconds, float(user) + float(system), int(rss), result.returncode


def main():
    program, generator, work, count, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
    os.makedirs(work, exist_ok=True)
    crowded, plain = payloads(generator, work, count)
    rows = os.environ.get("BENCH_ROWS", "crowded,random").split(",")
    results = {label: [] for label in ("crowded", "random") if label in rows}
    for run in range(runs + 1):
        for label, (archive, asked) in (("crowded", crowded), ("random", plain)):
            if label not in results:
                continue
            measured = timed([program, "cat", archive, asked])
            if run:
                results[label].append(measured)
    print("btdx cat of one name in %d names, %d runs each after a warm-up" % (count, runs))
    medians = {}
    for label, runs_of in results.items():
        wall = statistics.median(r[0] for r in runs_of)
        processor = statistics.median(r[1] for r in runs_of)
        medians[label] = (wall, processor)
        print("  %-8s median %.3f s wall, %.3f s processor   peak RSS %6d KiB   exit %s"
              % (label, wall, processor, max(r[2] for r in runs_of), sorted({r[3] for r in runs_of})))
    if len(medians) < 2:
        return
    print("  ratio crowded / random: %.3f wall, %.3f processor (target <= 1.5)"
          % (medians["crowded"][0] / medians["random"][0], medians["crowded"][1] / medians["random"][1]))


if __name__ == "__main__":
    main()
