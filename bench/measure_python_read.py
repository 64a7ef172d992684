#!/usr/bin/env python3
"""Times the Python module's read() of one packed entry of 256 MiB against
`btdx cat` of it to /dev/null, in turn, each a whole process (start, open,
read); the payload is measure_read's, written once into the work folder.
Prints medians, their spread and the median of the pairwise ratios."""
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure_read  # noqa: E402  (its payload and its timer)

READER = """
import sys, btdx
with btdx.open(sys.argv[1]) as archive:
    if sys.argv[2] == "read":
        data = archive.read("big/entry.txt")
    else:
        data = bytearray(archive.find("big/entry.txt").size)
        archive.read_into("big/entry.txt", data)
    assert len(data) == %d
""" % measure_read.ENTRY_SIZE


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
    ratios = {kind: [] for kind in kinds}
    for pair in range(pairs + 1):
        cat, _, _ = measure_read.timed([program, "cat", archive, "big/entry.txt"])
        made = {kind: measure_read.timed(["/usr/bin/python3", "-c", READER, archive, kind])[0]
                for kind in kinds}
        if pair == 0:
            continue  # warm-up
        times["cat"].append(cat)
        for kind in kinds:
            times[kind].append(made[kind])
            ratios[kind].append(made[kind] / cat)
    print("one packed entry of 256 MiB, whole processes, %d pairs after a warm-up" % pairs)
    print("  btdx cat > /dev/null        %s" % spread(times["cat"]))
    for kind in kinds:
        print("  python archive.%-12s %s   median ratio to cat %.3f (target <= 1.1)"
              % (kind + "()", spread(times[kind]), statistics.median(ratios[kind])))


if __name__ == "__main__":
    main()
