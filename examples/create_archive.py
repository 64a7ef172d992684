#!/usr/bin/env python3
"""Writes a new archive of two entries made in memory, with the btdx
module.
    create_archive.py NEW_ARCHIVE"""
import sys

import btdx


def main(arguments):
    if len(arguments) != 1:
        print("usage: create_archive.py NEW_ARCHIVE", file=sys.stderr)
        return 2
    try:
        written = btdx.create(arguments[0], files={"hello.txt": b"Hello from memory.\n",
                                                    "data/numbers.bin": bytes(range(8))})
    except btdx.Error as why:
        print(f"create_archive.py: {type(why).__name__}: {why}", file=sys.stderr)
        return 1
    print(f"{arguments[0]}: {written.entries} entries, {written.archive_size} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
