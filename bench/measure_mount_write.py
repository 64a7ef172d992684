#!/usr/bin/env python3
"""Measures btdx mount -w DIR: cat of the unchanged packed entry of 256 MiB
through a write-folder mount against the read-only mount; writing a new
file of 256 MiB into the mount against writing it into DIR directly; and
btdx apply of one changed 4 KiB file to an archive of 1 GiB against btdx
update of the same file (rows, all by default: read write apply). Each
measurement of a mount uses a fresh mount and a fresh DIR; the two sides
of a pair alternate which goes first. Medians of pairwise ratios with
their spread; the wall times on a machine shared with other work also
measure the others."""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure_mount import ENTRY, Mount, report, timed_cat  # noqa: E402
from measure_read import header, packed_payload, record  # noqa: E402

WRITE_SIZE = 256 << 20
BIG_ENTRIES = 256  # of 4 MiB each, stored: 1 GiB
PIECE = 1 << 20


class WriteMount(Mount):
    """A mount with a fresh write folder, removed with it."""

    def __init__(self, program, archive, write_folder):
        self.write_folder = write_folder
        Mount.__init__(self, program, ["-w", write_folder, archive])

    def unmount(self):
        rss = Mount.unmount(self)
        shutil.rmtree(self.write_folder)
        return rss


def write_file(path, size):
    """Seconds to write `size` bytes in pieces of 1 MiB and close the file,
    with the bytes on the disk (fsync) so that both sides pay for them."""
    piece = (b"0123456789abcdef" * (PIECE // 16))
    start = time.perf_counter()
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        for _ in range(size // PIECE):
            os.write(fd, piece)
        os.fsync(fd)
    finally:
        os.close(fd)
    return time.perf_counter() - start


def compare_read(program, work, pairs):
    archive, _ = packed_payload(work)
    written, plain, ratios = [], [], []
    for pair in range(pairs + 1):
        times = {}
        for side in (["w", "ro"] if pair % 2 else ["ro", "w"]):
            if side == "w":
                mount = WriteMount(program, archive, tempfile.mkdtemp(prefix="btdx-bench-w-", dir=work))
            else:
                mount = Mount(program, archive)
            times[side] = timed_cat(os.path.join(mount.folder, ENTRY))
            mount.unmount()
        if pair == 0:
            continue
        written.append(times["w"])
        plain.append(times["ro"])
        ratios.append(times["w"] / times["ro"])
    report("cat of the unchanged packed entry of 256 MiB, %d pairs after a warm-up" % pairs,
           "through mount -w DIR", written, "through the read-only mount", plain, ratios, 1.1)


def compare_write(program, work, pairs):
    archive, _ = packed_payload(work)
    through, direct, ratios = [], [], []
    for pair in range(pairs + 1):
        times = {}
        for side in (["mount", "dir"] if pair % 2 else ["dir", "mount"]):
            folder = tempfile.mkdtemp(prefix="btdx-bench-w-", dir=work)
            if side == "mount":
                mount = WriteMount(program, archive, folder)
                times[side] = write_file(os.path.join(mount.folder, "new.bin"), WRITE_SIZE)
                mount.unmount()
            else:
                times[side] = write_file(os.path.join(folder, "new.bin"), WRITE_SIZE)
                shutil.rmtree(folder)
        if pair == 0:
            continue
        through.append(times["mount"])
        direct.append(times["dir"])
        ratios.append(times["mount"] / times["dir"])
    report("writing a new file of 256 MiB (1 MiB a write, then fsync), %d pairs after a warm-up" % pairs,
           "into mount -w DIR", through, "into DIR directly", direct, ratios, 1.3)


def big_payload(work):
    """An archive of 1 GiB: 256 stored entries of 4 MiB."""
    archive = os.path.join(work, "gib.arc")
    if os.path.exists(archive):
        return archive
    size = 4 << 20
    names = [b"part%03d.bin" % i for i in range(BIG_ENTRIES)]
    data_offset = 24 + 36 * BIG_ENTRIES
    with open(archive + ".part", "wb") as out:
        out.write(header(BIG_ENTRIES, data_offset + size * BIG_ENTRIES))
        for i in range(BIG_ENTRIES):
            out.write(record(data_offset + i * size, 0, size))
        for i in range(BIG_ENTRIES):
            out.write(bytes([i % 251]) * size)
        out.write(b"".join(struct.pack("<H", len(n)) + n for n in names))
    os.rename(archive + ".part", archive)
    return archive


def timed_run(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def compare_apply(program, work, pairs):
    source = big_payload(work)
    copy = os.path.join(work, "gib-copy.arc")
    changed = b"4" * 4096
    applying, updating, ratios = [], [], []
    for pair in range(pairs + 1):
        times = {}
        for side in (["apply", "update"] if pair % 2 else ["update", "apply"]):
            shutil.copyfile(source, copy)
            folder = tempfile.mkdtemp(prefix="btdx-bench-w-", dir=work)
            if side == "apply":
                mount = WriteMount(program, copy, os.path.join(folder, "w"))
                with open(os.path.join(mount.folder, "part007.bin"), "r+b") as out:
                    out.write(changed)
                # The folder stays for apply: unmount without removing it.
                Mount.unmount(mount)
                times[side] = timed_run([program, "apply", "-q", os.path.join(folder, "w")])
            else:
                with open(os.path.join(folder, "part007.bin"), "wb") as out:
                    out.write(changed + bytes([7]) * ((4 << 20) - 4096))
                times[side] = timed_run([program, "update", "-q", "-C", folder, copy, "part007.bin"])
            shutil.rmtree(folder)
        if pair == 0:
            continue
        applying.append(times["apply"])
        updating.append(times["update"])
        ratios.append(times["apply"] / times["update"])
    os.remove(copy)
    report("one changed 4 KiB write to an archive of 1 GiB, %d pairs after a warm-up" % pairs,
           "btdx apply DIR", applying, "btdx update", updating, ratios, 1.1)


ROWS = {"read": compare_read, "write": compare_write, "apply": compare_apply}


def main():
    program, work, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rows = sys.argv[4:] or list(ROWS)
    os.makedirs(work, exist_ok=True)
    for row in rows:
        ROWS[row](program, work, pairs)


if __name__ == "__main__":
    main()
