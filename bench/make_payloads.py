#!/usr/bin/env python3
"""Writes the benchmark payloads, each as an archive and as an equivalent
uncompressed tar: one file of 1 GiB, and 20,000 files of 4 KiB in a
three-level tree."""
import os
import struct
import subprocess
import sys


def write_archive(path, entries):
    """entries: list of (stored name bytes, path of the file with the data)."""
    sizes = [os.path.getsize(source) for _, source in entries]
    data_start = 24 + 36 * len(entries)
    table_offset = data_start + sum(sizes)
    with open(path, "wb") as out:
        out.write(b"BTDX" + struct.pack("<I", 1) + b"GNRL")
        out.write(struct.pack("<iq", len(entries), table_offset))
        offset = data_start
        for size in sizes:
            out.write(struct.pack("<9I", 0, 0, 0, 0, offset, 0, 0, size, 0))
            offset += size
        for _, source in entries:
            with open(source, "rb") as data:
                while True:
                    block = data.read(1 << 20)
                    if not block:
                        break
                    out.write(block)
        for name, _ in entries:
            out.write(struct.pack("<H", len(name)) + name)


def one_big_file(work):
    tree = os.path.join(work, "big-tree")
    os.makedirs(tree, exist_ok=True)
    source = os.path.join(tree, "big.bin")
    if not os.path.exists(source) or os.path.getsize(source) != 1 << 30:
        block = os.urandom(1 << 20)
        with open(source, "wb") as out:
            for _ in range(1024):
                out.write(block)
    return tree, [(b"big.bin", source)]


def many_small_files(work):
    tree = os.path.join(work, "small-tree")
    entries = []
    block = os.urandom(4096)
    for a in range(20):
        for b in range(20):
            folder = os.path.join(tree, "d%02d" % a, "e%02d" % b)
            os.makedirs(folder, exist_ok=True)
            for c in range(50):
                name = "f%02d.bin" % c
                source = os.path.join(folder, name)
                if not os.path.exists(source):
                    with open(source, "wb") as out:
                        out.write(block)
                stored = "d%02d\\e%02d\\%s" % (a, b, name)
                entries.append((stored.encode(), source))
    return tree, entries


def main():
    work = sys.argv[1]
    os.makedirs(work, exist_ok=True)
    for label, make in (("big", one_big_file), ("small", many_small_files)):
        archive = os.path.join(work, label + ".arc")
        tarball = os.path.join(work, label + ".tar")
        if os.path.exists(archive) and os.path.exists(tarball):
            continue
        tree, entries = make(work)
        write_archive(archive, entries)
        names = sorted(os.listdir(tree))
        subprocess.run(["tar", "-cf", tarball, "-C", tree] + names, check=True)


if __name__ == "__main__":
    main()
