#!/usr/bin/env python3
"""Lists an archive's entries (number, size, stored name), or writes the
entry at PATH (found as `btdx cat` finds it) to standard output, with the
btdx module.
    read_entry.py ARCHIVE [PATH]"""
import sys

import btdx


def main(arguments):
    if len(arguments) not in (1, 2):
        print("usage: read_entry.py ARCHIVE [PATH]", file=sys.stderr)
        return 2
    try:
        with btdx.open(arguments[0]) as archive:
            if len(arguments) == 1:
                for entry in archive:
                    print(entry.number, entry.size, entry.decoded_name)
            else:
                sys.stdout.buffer.write(archive.read(arguments[1]))
    except btdx.Error as why:
        print(f"read_entry.py: {type(why).__name__}: {why}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
