#!/usr/bin/env python3
"""Times btdx-unpack against tar -xf on the payloads of make_payloads.py."""
import os
import shutil
import statistics
import subprocess
import sys
import time


def timed(command, stdout):
    """Wall seconds and peak RSS in KiB, as /usr/bin/time reports it."""
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=stdout,
                            stderr=subprocess.PIPE, check=True)
    seconds = time.perf_counter() - start
    return seconds, int(result.stderr.decode().strip().splitlines()[-1])


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def run_unpack(program, work, label):
    folder = fresh(os.path.join(work, "out-btdx"))
    archive = os.path.join(folder, label + ".arc")
    os.link(os.path.join(work, label + ".arc"), archive)  # beside the output, not copied
    with open(os.devnull, "wb") as null:
        return timed([program, archive], null)


def run_tar(work, label):
    folder = fresh(os.path.join(work, "out-tar"))
    return timed(["tar", "-xf", os.path.join(work, label + ".tar"), "-C", folder], None)


def settle():
    subprocess.run(["sync"], check=True)


def main():
    program, work, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    for label, title in (("big", "one file of 1 GiB"), ("small", "20,000 files of 4 KiB")):
        unpack_times, tar_times, ratios = [], [], []
        unpack_rss, tar_rss = 0, 0
        for pair in range(pairs + 1):
            settle()
            u, u_rss = run_unpack(program, work, label)
            settle()
            t, t_rss = run_tar(work, label)
            if pair == 0:
                continue  # warm-up
            unpack_times.append(u)
            tar_times.append(t)
            ratios.append(u / t)
            unpack_rss, tar_rss = max(unpack_rss, u_rss), max(tar_rss, t_rss)
        print("%s (%d pairs after a warm-up)" % (title, pairs))
        print("  btdx-unpack  median %.3f s   peak RSS %6d KiB" % (statistics.median(unpack_times), unpack_rss))
        print("  tar -xf      median %.3f s   peak RSS %6d KiB" % (statistics.median(tar_times), tar_rss))
        print("  median ratio btdx-unpack / tar: %.3f" % statistics.median(ratios))
    for leftover in ("out-btdx", "out-tar"):
        shutil.rmtree(os.path.join(work, leftover), ignore_errors=True)


if __name__ == "__main__":
    main()
