#!/usr/bin/env python3
"""Peak RSS of btdx extract on name tables made to cost memory, and of
btdx create on a tree of 1,000,000 one-byte files, against the bound of the
names + 64 bytes an entry + 16 MiB.

extract: every entry points at the same one byte, so the archives stay
small beside their tables; each is extracted with two workers into a fresh
folder (in memory where /dev/shm is there), with a 1 MiB stack; the
processor seconds (user and system) that each took are printed too.

create: the tree (1,000 folders of 1,000 files) is made once on disk in the
work folder and kept for later runs; it is stored with two workers.

    measure_memory.py BTDX WORK [extract|create]   (default: both)"""
import os
import shutil
import struct
import subprocess
import sys


def write_archive(path, names):
    count = len(names)
    data_offset = 24 + 36 * count
    record = struct.pack("<4IQ3I", 0, 0, 0, 0, data_offset, 0, 1, 0)
    table = b"".join(struct.pack("<H", len(name)) + name for name in names)
    with open(path, "wb") as out:
        out.write(b"BTDX" + struct.pack("<I", 1) + b"GNRL" + struct.pack("<iq", count, data_offset + 1))
        out.write(record * count)
        out.write(b"x")
        out.write(table)
    return len(table)


def peak_rss_kib(btdx, archive, folder):
    subprocess.run(["rm", "-rf", folder], check=False)
    command = f'ulimit -s 1024 && exec /usr/bin/time -f "%M %U %S" "{btdx}" extract -q -j 2 -C "{folder}" "{archive}"'
    result = subprocess.run(["bash", "-c", command], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    subprocess.run(["rm", "-rf", folder], check=False)
    rss, user, system = result.stderr.decode(errors="replace").strip().splitlines()[-1].split()
    return int(rss), float(user) + float(system), result.returncode


def make_tree(top, folders, files_each):
    """The tree of one-byte files, made once: a marker names it complete."""
    marker = top + ".complete"
    if os.path.exists(marker):
        return
    shutil.rmtree(top, ignore_errors=True)
    for d in range(folders):
        folder = os.path.join(top, "d%03d" % d)
        os.makedirs(folder)
        for f in range(files_each):
            fd = os.open(os.path.join(folder, "f%07d" % (d * files_each + f)), os.O_WRONLY | os.O_CREAT, 0o644)
            os.write(fd, b"x")
            os.close(fd)
    with open(marker, "w"):
        pass


def peak_rss_of(command):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    lines = result.stderr.decode(errors="replace").strip().splitlines()
    return int(lines[-1]), result.returncode


def measure_create(btdx, work):
    folders, files_each = 1000, 1000
    top = os.path.join(work, "create-tree")
    make_tree(top, folders, files_each)
    archive = os.path.join(work, "create-memory.arc")
    count = folders * files_each
    names = count * len("d000\\f0000000")
    rss, code = peak_rss_of([btdx, "create", "-q", "-j", "2", "-C", top, archive, "."])
    if os.path.exists(archive):
        os.remove(archive)
    print(f"{'case':42} {'entries':>9} {'names':>10} {'peak RSS':>10} {'bound':>10} {'per entry':>10}  exit")
    bound = names // 1024 + 64 * count // 1024 + 16 * 1024
    per_entry = (rss * 1024 - names) / count
    verdict = "within" if rss <= bound else "OVER"
    print(f"{'create: 1,000,000 one-byte files':42} {count:>9} {names // 1024:>8}Ki {rss:>8}Ki {bound:>8}Ki {per_entry:>9.0f}B  {code} {verdict}")


def main():
    btdx, work = sys.argv[1], sys.argv[2]
    which = sys.argv[3] if len(sys.argv) > 3 else "both"
    os.makedirs(work, exist_ok=True)
    if which in ("create", "both"):
        measure_create(btdx, work)
    if which in ("extract", "both"):
        measure_extract(btdx, work)


def measure_extract(btdx, work):
    scratch = "/dev/shm" if os.path.isdir("/dev/shm") else work
    folder = os.path.join(scratch, "btdx-memory-out")
    cases = [
        ("one name of 32,767 levels", [b"a\\" * 32767 + b"f"]),
        ("three names of 32,767 levels", [b"a\\" * 32767 + b"f", b"b\\" + b"a\\" * 32766 + b"f",
                                          b"c\\" + b"a\\" * 32766 + b"f"]),
        ("1,000,000 files in one folder", [b"f%07d" % i for i in range(1_000_000)]),
        ("1,000,000 files, each in its own folder", [b"d%07d\\f" % i for i in range(1_000_000)]),
    ]
    print(f"{'case':42} {'entries':>9} {'table':>10} {'peak RSS':>10} {'bound':>10} {'per entry':>10} {'processor':>10}  exit")
    for title, names in cases:
        archive = os.path.join(work, "memory.arc")
        table = write_archive(archive, names)
        rss, processor, code = peak_rss_kib(btdx, archive, folder)
        bound = table // 1024 + 64 * len(names) // 1024 + 16 * 1024
        per_entry = (rss * 1024 - table) / len(names)
        verdict = "within" if rss <= bound else "OVER"
        print(f"{title:42} {len(names):>9} {table // 1024:>8}Ki {rss:>8}Ki {bound:>8}Ki {per_entry:>9.0f}B {processor:>9.2f}s  {code} {verdict}")
        os.remove(archive)


if __name__ == "__main__":
    main()
