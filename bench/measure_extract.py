#!/usr/bin/env python3
"""Times btdx extract against tar -xf and unzip -q -o on the same payloads,
in turn, each into a fresh folder: the median wall times, the median of the
pairwise ratios, processor times and each one's peak RSS."""
import os
import shutil
import statistics
import subprocess
import sys
import time


def timed(command, cwd=None):
    """Wall seconds, processor seconds (user and system, every thread) and
    peak RSS in KiB, as /usr/bin/time reports them. On a machine shared with
    other work the wall time also measures the others."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        result = subprocess.run(["/usr/bin/time", "-f", "%M %U %S"] + command, stdout=null,
                                stderr=subprocess.PIPE, cwd=cwd, check=True)
        seconds = time.perf_counter() - start
    rss, user, system = result.stderr.decode().strip().splitlines()[-1].split()
    return seconds, float(user) + float(system), int(rss)


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def settle():
    """Writes of the run before reach the disk before the next one starts."""
    subprocess.run(["sync"], check=True)


def compare(title, ours, theirs, pairs):
    """ours, theirs: (name, function of an empty folder giving timed())."""
    runs = {ours[0]: [], theirs[0]: []}
    ratios = []
    for pair in range(pairs + 1):
        results = []
        for name, run in (ours, theirs):
            folder = fresh(os.path.join(WORK, "out"))
            settle()
            results.append(run(folder))
        if pair == 0:
            continue  # warm-up
        runs[ours[0]].append(results[0])
        runs[theirs[0]].append(results[1])
        ratios.append(results[0][0] / results[1][0])
    print("%s (%d pairs after a warm-up)" % (title, pairs))
    for name, results in runs.items():
        print("  %-26s median %7.3f s wall  %7.3f s processor  peak RSS %7d KiB" % (
            name, statistics.median(r[0] for r in results), statistics.median(r[1] for r in results),
            max(r[2] for r in results)))
    print("  median ratio of the pairs: %.3f   (each: %s)" % (
        statistics.median(ratios), " ".join("%.2f" % r for r in ratios)))
    shutil.rmtree(os.path.join(WORK, "out"), ignore_errors=True)
    return statistics.median(ratios), max(ratios)


def btdx(program, archive, *options):
    def run(folder):
        return timed([program, "extract", "-q", *options, "-C", folder, archive])
    return run


def tar(archive):
    def run(folder):
        return timed(["tar", "-xf", archive, "-C", folder])
    return run


def unzip(archive):
    def run(folder):
        return timed(["unzip", "-q", "-o", archive, "-d", folder])
    return run


WORK = None


def main():
    global WORK
    program, WORK, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    # BENCH_ROWS picks rows by name (small, big, text, text-j1, memory), comma
    # separated; all of them by default.
    rows = os.environ.get("BENCH_ROWS", "small,big,text,text-j1,memory").split(",")
    path = lambda name: os.path.join(WORK, name)
    table = []
    if "small" in rows:
        table.append(("20,000 files of 4 KiB, stored", "tar -xf", 0.5, compare(
            "20,000 files of 4 KiB in three levels, stored",
            ("btdx extract", btdx(program, path("small.arc"))), ("tar -xf", tar(path("small.tar"))), pairs)))
    if "big" in rows:
        table.append(("one file of 1 GiB, stored", "tar -xf", 0.3, compare(
            "one file of 1 GiB, stored",
            ("btdx extract", btdx(program, path("big.arc"))), ("tar -xf", tar(path("big.tar"))), pairs)))
    if "text" in rows:
        table.append(("2,000 text files, packed", "unzip -q -o", 0.2, compare(
            "2,000 files of 64-512 KiB of text, packed",
            ("btdx extract", btdx(program, path("text.arc"))), ("unzip -q -o", unzip(path("text.zip"))), pairs)))
    if "text-j1" in rows:
        table.append(("2,000 text files, packed, -j 1", "unzip -q -o", 0.35, compare(
            "2,000 files of 64-512 KiB of text, packed, one worker",
            ("btdx extract -j 1", btdx(program, path("text.arc"), "-j", "1")),
            ("unzip -q -o", unzip(path("text.zip"))), pairs)))
    print()
    print("| payload | against | target | measured ratio | highest pair |")
    print("|---|---|---|---|---|")
    for payload, against, target, (ratio, highest) in table:
        print("| %s | %s | <= %.2f | %.3f | %.3f |" % (payload, against, target, ratio, highest))
    if "memory" not in rows:
        return
    # Memory on the 1 GiB entry with two workers, as the promise states it.
    rss = max(timed([program, "extract", "-q", "-j", "2", "-C", fresh(path("out")), path("big.arc")])[2]
              for _ in range(3))
    shutil.rmtree(path("out"), ignore_errors=True)
    print("peak RSS of btdx extract -j 2 on the 1 GiB stored entry: %d KiB (target <= 16384)" % rss)


if __name__ == "__main__":
    main()
