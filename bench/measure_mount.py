#!/usr/bin/env python3
"""Measures btdx mount on the payloads of measure_read.py: cat of one packed
entry of 256 MiB through the mount against btdx cat; 1,000 reads of 4 KiB at
random offsets of it against one whole sequential read through the mount;
find over an archive of 1,000,000 entries, mount included, against btdx list,
with the mount's peak RSS; and the same names in two layered archives of
half as many against the one archive. Every measurement of the mount uses a fresh mount,
so that the kernel's cache of its pages starts empty."""
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure_read import LIST_ENTRIES, header, list_payload, packed_payload, record, timed  # noqa: E402

ENTRY = "big/entry.txt"
RANDOM_READS = 1000


def mounted(mount_point):
    field = " %s " % mount_point
    with open("/proc/self/mountinfo") as table:
        return any(field in line for line in table)


class Mount:
    """btdx mount -f under /usr/bin/time, so that its peak RSS is known once
    it is unmounted; `seconds` is the time until the folder was mounted."""

    def __init__(self, program, archive):
        sources = archive if isinstance(archive, list) else [archive]
        self.folder = tempfile.mkdtemp(prefix="btdx-bench-mnt-")
        self.rss_file = self.folder + ".rss"
        start = time.perf_counter()
        self.process = subprocess.Popen(
            ["/usr/bin/time", "-o", self.rss_file, "-f", "%M", program, "mount", "-f"] + sources
            + [self.folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not mounted(self.folder):
            if self.process.poll() is not None:
                raise RuntimeError("btdx mount ended without mounting")
            time.sleep(0.002)
        self.seconds = time.perf_counter() - start

    def unmount(self):
        """Unmounts; the peak RSS in KiB."""
        subprocess.run(["fusermount3", "-u", self.folder], check=True)
        self.process.wait()
        os.rmdir(self.folder)
        with open(self.rss_file) as rss:
            value = int(rss.read().split()[-1])
        os.remove(self.rss_file)
        return value


def timed_cat(path):
    return timed(["cat", path])[0]


def random_reads(path, size, seed):
    offsets = random.Random(seed).sample(range(0, size - 4096), RANDOM_READS)
    start = time.perf_counter()
    fd = os.open(path, os.O_RDONLY)
    try:
        for offset in offsets:
            if len(os.pread(fd, 4096, offset)) != 4096:
                raise RuntimeError("short read")
    finally:
        os.close(fd)
    return time.perf_counter() - start


def report(title, a_name, a, b_name, b, ratios, target):
    print(title)
    print("  %-34s median %.3f s" % (a_name, statistics.median(a)))
    print("  %-34s median %.3f s" % (b_name, statistics.median(b)))
    median = statistics.median(ratios)
    print("  median of the pairwise ratios: %.3f, from %.3f to %.3f (target <= %s): %s"
          % (median, min(ratios), max(ratios), target, "within" if median <= target else "OVER"))


def compare_cat(program, work, pairs):
    archive, _ = packed_payload(work)
    through, direct, ratios, peak = [], [], [], 0
    for pair in range(pairs + 1):
        mount = Mount(program, archive)
        m = timed_cat(os.path.join(mount.folder, ENTRY))
        peak = max(peak, mount.unmount())
        c = timed([program, "cat", archive, "big\\entry.txt"])[0]
        if pair == 0:
            continue  # warm-up
        through.append(m)
        direct.append(c)
        ratios.append(m / c)
    report("cat of one packed entry of 256 MiB, %d pairs after a warm-up (mount's peak RSS %d KiB)"
           % (pairs, peak), "cat MOUNT/big/entry.txt", through, "btdx cat", direct, ratios, 1.3)


def compare_random(program, work, pairs):
    archive, _ = packed_payload(work)
    size = 256 << 20
    scattered, whole, ratios = [], [], []
    for pair in range(pairs + 1):
        mount = Mount(program, archive)
        r = random_reads(os.path.join(mount.folder, ENTRY), size, pair)
        mount.unmount()
        mount = Mount(program, archive)
        s = timed_cat(os.path.join(mount.folder, ENTRY))
        mount.unmount()
        if pair == 0:
            continue
        scattered.append(r)
        whole.append(s)
        ratios.append(r / s)
    report("%d reads of 4 KiB at random offsets of that entry, each on a fresh mount, %d pairs"
           % (RANDOM_READS, pairs), "random reads", scattered, "one sequential read", whole,
           ratios, 5)


def find_files(folder):
    start = time.perf_counter()
    found = subprocess.run("find %s -type f | wc -l" % folder, shell=True, check=True,
                           capture_output=True).stdout
    return time.perf_counter() - start, int(found)


def compare_find(program, work, pairs):
    archive, table_size = list_payload(work)
    through, direct, ratios, peak = [], [], [], 0
    for pair in range(pairs + 1):
        mount = Mount(program, archive)
        seconds, count = find_files(mount.folder)
        if count != LIST_ENTRIES:
            raise RuntimeError("find counted %d files" % count)
        peak = max(peak, mount.unmount())
        listed = timed([program, "list", archive])[0]
        if pair == 0:
            continue
        through.append(mount.seconds + seconds)
        direct.append(listed)
        ratios.append((mount.seconds + seconds) / listed)
    report("find over %d entries, mount included, %d pairs after a warm-up" % (LIST_ENTRIES, pairs),
           "btdx mount + find | wc -l", through, "btdx list", direct, ratios, 2)
    bound = (2 * table_size + 64 * LIST_ENTRIES + (64 << 20)) // 1024
    print("  mount's peak RSS %d KiB; bound %d KiB (2 x table + 64 B an entry + the cache): %s"
          % (peak, bound, "within" if peak <= bound else "OVER"))


def halves_payload(work):
    """The names of list_payload's archive parted between two archives, the
    even entries in one and the odd in the other: every folder is in both,
    so that each is merged from two layers."""
    archives = [os.path.join(work, "million-even.arc"), os.path.join(work, "million-odd.arc")]
    for half, archive in enumerate(archives):
        if os.path.exists(archive):
            continue
        names = [b"folder%03d\\file%07d.txt" % (i // 1000, i) for i in range(half, LIST_ENTRIES, 2)]
        table = b"".join(struct.pack("<H", len(n)) + n for n in names)
        table_offset = 24 + 36 * len(names)
        with open(archive + ".part", "wb") as out:
            out.write(header(len(names), table_offset))
            out.write(record(table_offset, 0, 0) * len(names))
            out.write(table)
        os.rename(archive + ".part", archive)
    return archives


def compare_layers(program, work, pairs):
    """The same 1,000,000 names as two layers of 500,000 against one archive:
    each layer adds no more than its own names' share when the two take no
    longer than the one."""
    single, _ = list_payload(work)
    halves = halves_payload(work)
    layered, whole, ratios, peak = [], [], [], 0
    for pair in range(pairs + 1):
        mount = Mount(program, halves)
        seconds, count = find_files(mount.folder)
        if count != LIST_ENTRIES:
            raise RuntimeError("find counted %d files in the layers" % count)
        peak = max(peak, mount.unmount())
        two = mount.seconds + seconds
        mount = Mount(program, single)
        seconds, count = find_files(mount.folder)
        mount.unmount()
        one = mount.seconds + seconds
        if pair == 0:
            continue
        layered.append(two)
        whole.append(one)
        ratios.append(two / one)
    report("find over %d entries in two layers of half as many, every folder merged, mount included,"
           " %d pairs after a warm-up (layered mount's peak RSS %d KiB)" % (LIST_ENTRIES, pairs, peak),
           "btdx mount EVEN ODD + find", layered, "btdx mount ALL + find", whole, ratios, 1.2)


def main():
    program, work, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(work, exist_ok=True)
    compare_cat(program, work, pairs)
    compare_random(program, work, pairs)
    compare_find(program, work, pairs)
    compare_layers(program, work, pairs)


if __name__ == "__main__":
    main()
