#!/usr/bin/env python3
"""Writes the benchmark payloads, each as an archive (made by btdx create
--store) and as an equivalent uncompressed tar: one file of 1 GiB, and
20,000 files of 4 KiB in a three-level tree.
  make_payloads.py WORK BTDX"""
import os
import subprocess
import sys


def one_big_file(work):
    tree = os.path.join(work, "big-tree")
    os.makedirs(tree, exist_ok=True)
    source = os.path.join(tree, "big.bin")
    if not os.path.exists(source) or os.path.getsize(source) != 1 << 30:
        block = os.urandom(1 << 20)
        with open(source, "wb") as out:
            for _ in range(1024):
                out.write(block)
    return tree


def many_small_files(work):
    tree = os.path.join(work, "small-tree")
    block = os.urandom(4096)
    for a in range(20):
        for b in range(20):
            folder = os.path.join(tree, "d%02d" % a, "e%02d" % b)
            os.makedirs(folder, exist_ok=True)
            for c in range(50):
                source = os.path.join(folder, "f%02d.bin" % c)
                if not os.path.exists(source):
                    with open(source, "wb") as out:
                        out.write(block)
    return tree


def main():
    work, program = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    for label, make in (("big", one_big_file), ("small", many_small_files)):
        archive = os.path.join(work, label + ".arc")
        tarball = os.path.join(work, label + ".tar")
        if os.path.exists(archive) and os.path.exists(tarball):
            continue
        tree = make(work)
        names = sorted(os.listdir(tree))
        # The stored names are the paths below the tree, "\" between levels.
        subprocess.run([program, "create", "-q", "--store", "-C", tree, archive] + names, check=True)
        subprocess.run(["tar", "-cf", tarball, "-C", tree] + names, check=True)


if __name__ == "__main__":
    main()
