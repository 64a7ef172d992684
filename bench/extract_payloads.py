#!/usr/bin/env python3
"""Writes the packed payload of btdx extract's benchmark into a work folder,
once: 2,000 files of 64 to 512 KiB of generated text, as an archive of
packed entries made by btdx create and as a zip made by `zip -q -r` from
the same files. (The stored payloads come from make_payloads.py.)
  extract_payloads.py WORK BTDX"""
import os
import random
import subprocess
import sys

from text_payload import TextSource

TEXT_FILES = 2000


def text_tree(work):
    tree = os.path.join(work, "text-tree")
    rng = random.Random(20240611)
    source = TextSource(20240611)
    for i in range(TEXT_FILES):
        size = rng.randrange(64 << 10, (512 << 10) + 1)
        path = os.path.join(tree, "t%02d" % (i // 100), "doc%04d.txt" % i)
        if not os.path.exists(path) or os.path.getsize(path) != size:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            source.write(path, size)
    return tree


def main():
    work, program = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    archive = os.path.join(work, "text.arc")
    zipped = os.path.join(work, "text.zip")
    if not (os.path.exists(archive) and os.path.exists(zipped)):
        tree = text_tree(work)
        folders = sorted(os.listdir(tree))
        subprocess.run([program, "create", "-q", "-C", tree, archive] + folders, check=True)
        if os.path.exists(zipped):
            os.remove(zipped)
        subprocess.run(["zip", "-q", "-r", zipped] + folders, cwd=tree, check=True)


if __name__ == "__main__":
    main()
