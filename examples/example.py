#!/usr/bin/env python3
"""Lists an archive, prints one of its entries, and makes a new archive
from bytes in memory with the btdx module.

    python3 examples/example.py ARCHIVE NAME NEW_ARCHIVE
"""
import sys

import btdx


def main(archive_path, name, new_path):
    with btdx.open(archive_path) as archive:
        for entry in archive:
            print(f"{entry.number} {entry.decoded_name} {entry.size} bytes")
        try:
            sys.stdout.buffer.write(archive.read(name))
        except btdx.NotFound as why:
            print(f"example: {why}", file=sys.stderr)
            return 1
    written = btdx.create(new_path, files={"hello.txt": b"Hello from memory.\n",
                                           "data/numbers.bin": bytes(range(8))})
    print(f"{new_path}: {written.entries} entries, {written.archive_size} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
