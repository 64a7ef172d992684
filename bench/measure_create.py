#!/usr/bin/env python3
"""Times btdx create and btdx update against zip, tar, pigz and cp on the
same payloads, in turn, each writing a fresh output: the median wall times,
the median of the pairwise ratios, processor times and each one's peak RSS,
then the table of ratios against their targets."""
import os
import shutil
import statistics
import subprocess
import sys

from measure_extract import timed, settle
from text_payload import TextSource

WORK = None


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path, ignore_errors=True)
    elif os.path.exists(path):
        os.remove(path)


def compare(title, ours, theirs, pairs):
    """ours, theirs: (name, function giving timed(), output to remove before each run)."""
    runs = {ours[0]: [], theirs[0]: []}
    ratios = []
    for pair in range(pairs + 1):
        results = []
        for name, run, output in (ours, theirs):
            if output:
                remove(output)
            settle()
            results.append(run())
        if pair == 0:
            continue  # warm-up
        runs[ours[0]].append(results[0])
        runs[theirs[0]].append(results[1])
        ratios.append(results[0][0] / results[1][0])
    print("%s (%d pairs after a warm-up)" % (title, pairs))
    for name, results in runs.items():
        print("  %-30s median %7.3f s wall  %7.3f s processor  peak RSS %7d KiB" % (
            name, statistics.median(r[0] for r in results), statistics.median(r[1] for r in results),
            max(r[2] for r in results)), flush=True)
    print("  median ratio of the pairs: %.3f   (each: %s)" % (
        statistics.median(ratios), " ".join("%.2f" % r for r in ratios)), flush=True)
    return statistics.median(ratios), max(r[2] for r in runs[ours[0]])


def big_text(path):
    """512 MiB of generated text, once."""
    if os.path.exists(path) and os.path.getsize(path) == 512 << 20:
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    TextSource(512).write(path + ".part", 512 << 20)
    os.replace(path + ".part", path)


def main():
    global WORK
    program, WORK, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    path = lambda name: os.path.join(WORK, name)
    table = []

    out = path("out.arc")
    ratio, rss = compare(
        "2,000 files of 64-512 KiB of text, packed, two workers",
        ("btdx create -j 2", lambda: timed([program, "create", "-q", "-j", "2", "-C", path("text-tree"), out, "."]), out),
        ("zip -q -r", lambda: timed(["zip", "-q", "-r", path("out.zip"), "."], cwd=path("text-tree")), path("out.zip")),
        pairs)
    ours_size, zip_size = os.path.getsize(out), os.path.getsize(path("out.zip"))
    table.append(("2,000 text files", "btdx create -j 2", "zip -q -r", 0.55, ratio, rss))

    ratio, rss = compare(
        "20,000 files of 4 KiB in three levels, stored",
        ("btdx create --store", lambda: timed([program, "create", "-q", "--store", "-C", path("small-tree"), out, "."]), out),
        ("tar -cf", lambda: timed(["tar", "-cf", path("out.tar"), "-C", path("small-tree"), "."]), path("out.tar")),
        pairs)
    table.append(("20,000 files of 4 KiB", "btdx create --store", "tar -cf", 0.7, ratio, rss))

    ratio, rss = compare(
        "one file of 1 GiB, stored",
        ("btdx create --store", lambda: timed([program, "create", "-q", "--store", "-C", path("big-tree"), out, "big.bin"]), out),
        ("tar -cf", lambda: timed(["tar", "-cf", path("out.tar"), "-C", path("big-tree"), "big.bin"]), path("out.tar")),
        pairs)
    table.append(("one file of 1 GiB", "btdx create --store", "tar -cf", 0.6, ratio, rss))
    remove(path("out.tar"))

    big_text(path("text512/big.txt"))
    ratio, rss = compare(
        "one file of 512 MiB of text, packed",
        ("btdx create", lambda: timed([program, "create", "-q", "-C", path("text512"), out, "big.txt"]), out),
        ("pigz -6 -p 2", lambda: timed(["sh", "-c", "pigz -6 -p 2 -c \"$0\" > \"$1\"", path("text512/big.txt"),
                                        path("out.gz")]), path("out.gz")),
        pairs)
    table.append(("one file of 512 MiB of text", "btdx create", "pigz -6 -p 2", 1.1, ratio, rss))
    remove(path("out.gz"))

    # A 1 GiB archive with one 4 KiB entry among its two, which update replaces.
    update_tree = path("update-tree")
    os.makedirs(update_tree, exist_ok=True)
    with open(os.path.join(update_tree, "small.bin"), "wb") as small:
        small.write(os.urandom(4096))
    big_link = os.path.join(update_tree, "big.bin")
    if not os.path.exists(big_link):
        os.symlink(path("big-tree/big.bin"), big_link)
    subprocess.run([program, "create", "-q", "--store", "-C", update_tree, path("update.arc"), "big.bin",
                    "small.bin"], check=True)
    ratio, rss = compare(
        "replace one 4 KiB entry of a 1 GiB archive",
        ("btdx update", lambda: timed([program, "update", "-q", "-C", update_tree, path("update.arc"), "small.bin"]), None),
        ("cp", lambda: timed(["cp", path("update.arc"), path("update-copy.arc")]), path("update-copy.arc")),
        pairs)
    table.append(("replace 4 KiB in a 1 GiB archive", "btdx update", "cp", 1.2, ratio, rss))
    remove(path("update-copy.arc"))
    remove(out)

    print()
    print("| payload | command | against | target | measured ratio | peak RSS of btdx |")
    print("|---|---|---|---|---|---|")
    for payload, command, against, target, ratio, rss in table:
        print("| %s | %s | %s | <= %.2f | %.3f | %d KiB |" % (payload, command, against, target, ratio, rss))
    print("packed size of the 2,000 text files: btdx %d bytes, zip %d bytes (%+.2f %%)" % (
        ours_size, zip_size, 100.0 * (ours_size - zip_size) / zip_size))
    remove(path("out.zip"))


if __name__ == "__main__":
    main()
