#!/usr/bin/env python3
"""Times the Python module's read() of one packed entry of 256 MiB against
`btdx cat` of it to /dev/null, in turn, each a whole process (start, open,
read); the payload is measure_read's, written once into the work folder.
Prints medians, their spread and the median of the pairwise ratios, and
the time of the reading call alone (read() into a new bytes object, whose
pages the system must map and clear, and read_into() a buffer read into
once before, as a caller that reuses its buffer does)."""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure_read  # noqa: E402  (its payload and its timer)

READER = """
import sys, time, btdx
with btdx.open(sys.argv[1]) as archive:
    if sys.argv[2] == "read":
        start = time.perf_counter()
        data = archive.read("big/entry.txt")
    else:
        data = bytearray(archive.find("big/entry.txt").size)
        archive.read_into("big/entry.txt", data)
        start = time.perf_counter()
        archive.read_into("big/entry.txt", data)
    print(time.perf_counter() - start)
    assert len(data) == %d
""" % measure_read.ENTRY_SIZE


def python_read(archive, kind):
    """Wall seconds of the whole process, and of its reading call."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/python3", "-c", READER, archive, kind], capture_output=True,
                          check=True)
    return time.perf_counter() - start, float(done.stdout)


def spread(times):
    return "median %.3f s (%.3f to %.3f)" % (statistics.median(times), min(times), max(times))


def main():
    program, library, work, pairs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    os.makedirs(work, exist_ok=True)
    archive, _ = measure_read.packed_payload(work)
    os.environ["BTDX_LIBRARY"] = library
    os.environ["PYTHONPATH"] = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python")
    kinds = ["read", "read_into"]
    times = {kind: [] for kind in ["cat"] + kinds}
    calls = {kind: [] for kind in kinds}
    ratios = {"read": []}
    for pair in range(pairs + 1):
        cat, _, _ = measure_read.timed([program, "cat", archive, "big/entry.txt"])
        made = {kind: python_read(archive, kind) for kind in kinds}
        if pair == 0:
            continue  # warm-up
        times["cat"].append(cat)
        for kind in kinds:
            times[kind].append(made[kind][0])
            calls[kind].append(made[kind][1])
        ratios["read"].append(made["read"][0] / cat)
    print("one packed entry of 256 MiB, whole processes, %d pairs after a warm-up" % pairs)
    print("  btdx cat > /dev/null        %s" % spread(times["cat"]))
    print("  python archive.read()       %s   median ratio to cat %.3f (target <= 1.1)"
          % (spread(times["read"]), statistics.median(ratios["read"])))
    cat = statistics.median(times["cat"])
    print("    the call alone            %s   median ratio to cat %.3f"
          % (spread(calls["read"]), statistics.median(calls["read"]) / cat))
    print("  python archive.read_into() of a buffer read into before, the call alone")
    print("                              %s   median ratio to cat %.3f"
          % (spread(calls["read_into"]), statistics.median(calls["read_into"]) / cat))


if __name__ == "__main__":
    main()
