#!/usr/bin/env python3
"""Measures btdx mount on the payloads of measure_read.py: cat of one packed
entry of 256 MiB through the mount against btdx cat; 1,000 reads of 4 KiB at
random offsets of it against one whole sequential read through the mount;
find over an archive of 1,000,000 entries, mount included, against btdx list
and against find over the same files extracted to a tmpfs folder, with the
mount's peak RSS; the time from starting the mount to its first answer (stat
of a file) on that archive, against btdx list; and the same names in two
layered archives of half as many against the one archive. Every measurement
of the mount uses a fresh mount, so that the kernel's cache of its pages
starts empty. Rows can be named after the pairs: cat, random, find, tmpfs,
first, layers."""
import os
import random
import shutil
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

    def __init__(self, program, archive, wait=True):
        sources = archive if isinstance(archive, list) else [archive]
        self.folder = tempfile.mkdtemp(prefix="btdx-bench-mnt-")
        self.rss_file = self.folder + ".rss"
        self.start = time.perf_counter()
        self.process = subprocess.Popen(
            ["/usr/bin/time", "-o", self.rss_file, "-f", "%M", program, "mount", "-f"] + sources
            + [self.folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if wait:
            self.wait()

    def wait(self):
        while not mounted(self.folder):
            if self.process.poll() is not None:
                raise RuntimeError("btdx mount ended without mounting")
            time.sleep(0.002)
        self.seconds = time.perf_counter() - self.start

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
           % (pairs, peak), "cat MOUNT/big/entry.txt", through, "btdx cat", direct, ratios, 1.2)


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


def on_tmpfs(folder):
    """Whether `folder` is on a tmpfs, by the system's table of mounts."""
    best, kind = "", None
    with open("/proc/self/mountinfo") as table:
        for line in table:
            fields = line.split()
            point, fs = fields[4], fields[fields.index("-") + 1]
            if (folder == point or folder.startswith(point.rstrip("/") + "/")) and len(point) > len(best):
                best, kind = point, fs
    return kind == "tmpfs"


def compare_tmpfs(program, work, pairs):
    """Mount + find over the archive of 1,000,000 entries against find over
    the same files extracted to a tmpfs folder (BENCH_TMPFS, else /dev/shm),
    which is made for these pairs and removed after them."""
    archive, _ = list_payload(work)
    top = os.environ.get("BENCH_TMPFS", "/dev/shm")
    if not on_tmpfs(os.path.realpath(top)):
        print("mount + find against find on tmpfs: %s is not a tmpfs folder (set BENCH_TMPFS); not measured" % top)
        return
    extracted = tempfile.mkdtemp(prefix="btdx-bench-files-", dir=top)
    try:
        subprocess.run([program, "extract", "-q", "-C", extracted, archive], check=True)
        through, direct, ratios, starts, walks = [], [], [], [], []
        for pair in range(pairs + 1):
            mount = Mount(program, archive)
            seconds, count = find_files(mount.folder)
            mount.unmount()
            plain, plain_count = find_files(extracted)
            if count != LIST_ENTRIES or plain_count != LIST_ENTRIES:
                raise RuntimeError("find counted %d and %d files" % (count, plain_count))
            if pair == 0:
                continue
            through.append(mount.seconds + seconds)
            direct.append(plain)
            ratios.append((mount.seconds + seconds) / plain)
            starts.append(mount.seconds)
            walks.append(seconds)
        report("find over %d entries, mount included, against find over them extracted to tmpfs, "
               "%d pairs after a warm-up" % (LIST_ENTRIES, pairs), "btdx mount + find | wc -l",
               through, "find | wc -l on tmpfs", direct, ratios, 1.2)
        # Where the mount's time goes: until the folder is mounted, then the
        # walk, which waits for the paths at its first listing.
        for name, values in (("of which until mounted", starts), ("of which find | wc -l", walks)):
            print("  %-34s median %.3f s, from %.3f to %.3f" % (name, statistics.median(values), min(values),
                                                                 max(values)))
    finally:
        shutil.rmtree(extracted)


FIRST_FILE = os.path.join("folder500", "file0500000.txt")


def first_answer(program, archive):
    """Seconds from starting a mount to the first stat of a file that
    succeeds through it."""
    mount = Mount(program, archive, wait=False)
    path = os.path.join(mount.folder, FIRST_FILE)
    while True:
        try:
            os.stat(path)
            break
        except FileNotFoundError:
            if mount.process.poll() is not None:
                raise RuntimeError("btdx mount ended without answering")
            time.sleep(0.0005)
    seconds = time.perf_counter() - mount.start
    mount.wait()
    mount.unmount()
    return seconds


def compare_first(program, work, pairs):
    archive, _ = list_payload(work)
    first, listed, ratios = [], [], []
    for pair in range(pairs + 1):
        f = first_answer(program, archive)
        l = timed([program, "list", archive])[0]
        if pair == 0:
            continue
        first.append(f)
        listed.append(l)
        ratios.append(f / l)
    print("first answer (stat of a file) after starting the mount over %d entries, %d pairs after a warm-up"
          % (LIST_ENTRIES, pairs))
    print("  %-34s median %.3f s, from %.3f to %.3f" % ("start to first answer", statistics.median(first),
                                                       min(first), max(first)))
    print("  %-34s median %.3f s" % ("btdx list", statistics.median(listed)))
    print("  median of the pairwise ratios: %.3f, from %.3f to %.3f" % (statistics.median(ratios), min(ratios),
                                                                       max(ratios)))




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


ROWS = {"cat": compare_cat, "random": compare_random, "find": compare_find, "tmpfs": compare_tmpfs,
        "first": compare_first, "layers": compare_layers}


def main():
    program, work, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rows = sys.argv[4:] or list(ROWS)
    os.makedirs(work, exist_ok=True)
    print("(the machine may be shared with other work: wall times measure it too)")
    for row in rows:
        ROWS[row](program, work, pairs)


if __name__ == "__main__":
    main()
