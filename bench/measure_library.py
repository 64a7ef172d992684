#!/usr/bin/env python3
"""Times libbtdx's C interface (bench/library_reads.cc) against the
commands on the same payloads, in turn, and measures the memory of its
readers at any offset:

- every entry of the 2,000 packed text files into the caller's buffers,
  against `btdx extract` of the archive into a fresh folder in memory
  (/dev/shm), with as many threads as extract has workers by default (one
  per processor) and with one: whole processes, wall and processor times;
- 1,000 reads of 4 KiB at random offsets of the 256 MiB packed entry of
  measure_read, through a reader, against one whole read of the entry: the
  time of the reading calls alone (after opening), as the program reports
  it;
- the peak RSS of the process that makes those random reads, with two
  cache sizes, beside a process that only opens the archive.

Prints medians with their spread (lowest to highest) and the median of the
pairwise ratios. On a machine shared with other work the wall times also
measure the others; the processor times less so.

    measure_library.py BTDX LIBRARY_READS WORK PAIRS
    BENCH_ROWS=extract,random,memory (comma separated) picks rows."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure_read  # noqa: E402  (its packed payload)

ENTRY = "big/entry.txt"
READS = 1000
READ_SIZE = 4096


def timed(command):
    """Wall seconds, processor seconds (user and system, every thread), peak
    RSS in KiB, and the command's standard output."""
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M %U %S"] + command, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, check=True)
    wall = time.perf_counter() - start
    rss, user, system = result.stderr.decode().strip().splitlines()[-1].split()
    return wall, float(user) + float(system), int(rss), result.stdout.decode()


def spread(values, unit=" s"):
    return "median %.3f%s (%.3f to %.3f)" % (statistics.median(values), unit, min(values), max(values))


def memory_folder():
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    return tempfile.mkdtemp(prefix="btdx-bench-", dir=base)


def compare_extract(program, reads, archive, threads, pairs):
    """Whole processes: the library's reads of every entry, and extract."""
    folder = memory_folder()
    out = os.path.join(folder, "out")
    extract = [program, "extract", "-q", "-C", out, archive]
    if threads == 1:
        extract[2:2] = ["-j", "1"]
    runs = {"library": [], "extract": []}
    ratios, cpu_ratios = [], []
    try:
        for pair in range(pairs + 1):
            library = timed([reads, "all", archive, str(threads)])
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            extracted = timed(extract)
            shutil.rmtree(out, ignore_errors=True)
            if pair == 0:
                continue  # warm-up
            runs["library"].append(library)
            runs["extract"].append(extracted)
            ratios.append(library[0] / extracted[0])
            cpu_ratios.append(library[1] / extracted[1])
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    title = "%d thread%s" % (threads, "" if threads == 1 else "s")
    print("every entry of the 2,000 packed text files, %s, %d pairs after a warm-up" % (title, pairs))
    for name, label in (("library", "C interface, into buffers"), ("extract", "btdx extract to /dev/shm")):
        print("  %-27s wall %s  processor %s  peak RSS %d KiB" % (
            label, spread([r[0] for r in runs[name]]), spread([r[1] for r in runs[name]]),
            max(r[2] for r in runs[name])))
    print("  ratio library / extract: wall %s, processor %s (target <= 1.05)" % (
        spread(ratios, ""), spread(cpu_ratios, "")))
    return statistics.median(ratios)


def compare_random(reads, archive, pairs):
    """The reading calls alone, as the program times them."""
    whole, random, ratios = [], [], []
    for pair in range(pairs + 1):
        w = float(timed([reads, "whole", archive, ENTRY])[3])
        r = float(timed([reads, "random", archive, ENTRY, str(64 << 20), str(READS), str(READ_SIZE),
                         str(pair + 1)])[3])
        if pair == 0:
            continue
        whole.append(w)
        random.append(r)
        ratios.append(r / w)
    print("the 256 MiB packed entry, %d pairs after a warm-up (the reading calls alone)" % pairs)
    print("  one whole read                     %s" % spread(whole))
    print("  %d reads of %d bytes at random     %s" % (READS, READ_SIZE, spread(random)))
    print("  ratio random / whole: %s (target <= 5)" % spread(ratios, ""))
    return statistics.median(ratios)


def memory(reads, archive, runs):
    """Peak RSS of the random reads with two cache sizes, and of a process
    that opens the archive and reads nothing at random (READS 0)."""
    print("peak RSS of %d reads of %d bytes at random offsets of the 256 MiB packed entry, %d runs each"
          % (READS, READ_SIZE, runs))
    rows = [("opening alone (no reads)", 1 << 20, 0)] + [
        ("cache %d MiB" % (cache >> 20), cache, READS) for cache in (4 << 20, 64 << 20)]
    opening = None
    for label, cache, count in rows:
        peaks = [timed([reads, "random", archive, ENTRY, str(cache), str(count), str(READ_SIZE),
                        str(run + 1)])[2] / 1024 for run in range(runs)]
        line = "  %-26s peak RSS %s" % (label, spread(peaks, " MiB"))
        if opening is None:
            opening = statistics.median(peaks)
        else:
            # Beside the cache: the restart points of the whole entry, and
            # the room of a few pieces dropped, kept for the next ones.
            line += "   above opening %.1f MiB = cache + %.1f MiB" % (
                statistics.median(peaks) - opening, statistics.median(peaks) - opening - cache / (1 << 20))
        print(line)


def main():
    program, reads, work, pairs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    rows = os.environ.get("BENCH_ROWS", "extract,random,memory").split(",")
    table = []
    if "extract" in rows:
        text = os.path.join(work, "text.arc")
        for threads in (os.cpu_count() or 1, 1):
            table.append(("every entry into buffers, %d thread(s), / btdx extract" % threads, 1.05,
                          compare_extract(program, reads, text, threads, pairs)))
    packed, _ = measure_read.packed_payload(work) if ("random" in rows or "memory" in rows) else (None, None)
    if "random" in rows:
        table.append(("1,000 random reads of 4 KiB / one whole read", 5.0, compare_random(reads, packed, pairs)))
    if "memory" in rows:
        memory(reads, packed, max(3, pairs // 2))
    print()
    print("| measure | target | median ratio |")
    print("|---|---|---|")
    for measure, target, ratio in table:
        print("| %s | <= %.2f | %.3f |" % (measure, target, ratio))


if __name__ == "__main__":
    main()
