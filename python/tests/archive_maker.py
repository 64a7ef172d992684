"""Writes BTDX archives of the general-files kind for the tests, readable
and independent of the library: any name, any claim, damage on purpose.

An archive: a 24-byte header (magic, version, kind, entry count, name table
offset), one 36-byte record per entry (data offset at 16, packed size at
24, size at 28), the entries' bytes, then the name table (each name as a
16-bit length and its bytes)."""
import random
import struct
import typing
import zlib


class Stored(typing.NamedTuple):
    name: bytes            # stored bytes, levels separated by a backslash
    data: bytes            # the file's bytes
    packed: bool = False   # kept as a zlib stream of `data`
    claimed_size: typing.Optional[int] = None  # a record that says another size


def archive_bytes(files, *, magic=b"BTDX", kind=b"GNRL", version=1):
    stored = [zlib.compress(f.data, 6) if f.packed else f.data for f in files]
    at = 24 + 36 * len(files)
    records = b""
    for file, payload in zip(files, stored):
        size = len(file.data) if file.claimed_size is None else file.claimed_size
        records += struct.pack("<IIIIQII I", 0x11111111, 0x22222222, 0x33333333, 0x44444444, at,
                               len(payload) if file.packed else 0, size, 0x77777777)
        at += len(payload)
    names = b"".join(struct.pack("<H", len(f.name)) + f.name for f in files)
    header = magic + struct.pack("<I", version) + kind + struct.pack("<IQ", len(files), at)
    return header + records + b"".join(stored) + names


def random_bytes(rng, size):
    """Bytes that deflate somewhat: runs of a few letters among noise."""
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.5:
            out += bytes([rng.randrange(97, 101)]) * rng.randrange(1, 64)
        else:
            out += rng.randbytes(rng.randrange(1, 32))
    return bytes(out[:size])


def random_tree(seed, count=12, largest=20000):
    """{relative path with '/': bytes} of distinct names (also without
    regard to case), some in folders, some empty."""
    rng = random.Random(seed)
    tree = {}
    folders = ["", "docs/", "docs/deep/", "data/", "Mixed Case/"]
    while len(tree) < count:
        name = rng.choice(folders) + "f%03d%s" % (rng.randrange(1000), rng.choice([".txt", ".bin", ""]))
        if name.lower() in (n.lower() for n in tree):
            continue
        size = rng.choice([0, 1, rng.randrange(2, 300), rng.randrange(300, largest)])
        tree[name] = random_bytes(rng, size)
    return tree
