#!/usr/bin/env python3
"""Writes the packed payload of btdx extract's benchmark into a work folder,
once: 2,000 files of 64 to 512 KiB of generated text, as an archive of
packed entries and as a zip made by `zip -q -r` from the same files. (The
stored payloads come from make_payloads.py.)"""
import os
import random
import struct
import subprocess
import sys
import zlib

TEXT_FILES = 2000
WORDS = (b"archive entry stream name table record offset packed size bytes folder file "
         b"the of and a to in is that it was for on are with as his they be at one have "
         b"this from or had by hot word but what some we can out other were all there").split()


def text_of(rng, size):
    """Words in random order with numbers among them, about 3:1 for deflate."""
    parts, length = [], 0
    while length < size:
        word = rng.choice(WORDS)
        if rng.random() < 0.2:
            word += b"%d" % rng.randrange(100000)
        parts.append(word + (b"\n" if rng.random() < 0.1 else b" "))
        length += len(parts[-1])
    return b"".join(parts)[:size]


def text_tree(work):
    tree = os.path.join(work, "text-tree")
    entries = []
    rng = random.Random(20240611)
    for i in range(TEXT_FILES):
        folder = "t%02d" % (i // 100)
        name = "doc%04d.txt" % i
        size = rng.randrange(64 << 10, (512 << 10) + 1)
        data = text_of(rng, size)
        path = os.path.join(tree, folder, name)
        if not os.path.exists(path) or os.path.getsize(path) != size:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(data)
        entries.append(((folder + "\\" + name).encode(), path))
    return tree, entries


def write_packed_archive(path, entries):
    """entries: (stored name bytes, path of the file); each kept as a zlib stream."""
    data_start = 24 + 36 * len(entries)
    records, offset = [], data_start
    with open(path + ".part", "wb") as out:
        out.seek(data_start)
        for _, source in entries:
            with open(source, "rb") as file:
                plain = file.read()
            packed = zlib.compress(plain, 6)
            out.write(packed)
            records.append(struct.pack("<4IQ3I", 0, 0, 0, 0, offset, len(packed), len(plain), 0))
            offset += len(packed)
        for name, _ in entries:
            out.write(struct.pack("<H", len(name)) + name)
        out.seek(0)
        out.write(b"BTDX" + struct.pack("<I", 1) + b"GNRL" + struct.pack("<iq", len(entries), offset))
        out.write(b"".join(records))
    os.replace(path + ".part", path)


def main():
    work = sys.argv[1]
    os.makedirs(work, exist_ok=True)
    archive = os.path.join(work, "text.arc")
    zipped = os.path.join(work, "text.zip")
    if not (os.path.exists(archive) and os.path.exists(zipped)):
        tree, entries = text_tree(work)
        write_packed_archive(archive, entries)
        if os.path.exists(zipped):
            os.remove(zipped)
        folders = sorted(os.listdir(tree))
        subprocess.run(["zip", "-q", "-r", zipped] + folders, cwd=tree, check=True)


if __name__ == "__main__":
    main()
