#!/usr/bin/env python3
"""Generated text for the benchmarks, fast and the same on every run: a few
MiB of words in random order with numbers among them (about 3:1 for
deflate) made once, then any length of it taken in pieces from places that
a seeded generator picks. Deflate's 32 KiB window never sees the pieces
repeat, so the text packs as the words alone would."""
import random

WORDS = (b"archive entry stream name table record offset packed size bytes folder file "
         b"the of and a to in is that it was for on are with as his they be at one have "
         b"this from or had by hot word but what some we can out other were all there").split()
BASE_SIZE = 4 << 20
PIECE = 64 << 10


def _base():
    rng = random.Random(20240611)
    parts, length = [], 0
    while length < BASE_SIZE + PIECE:
        word = rng.choice(WORDS)
        if rng.random() < 0.2:
            word += b"%d" % rng.randrange(100000)
        parts.append(word + (b"\n" if rng.random() < 0.1 else b" "))
        length += len(parts[-1])
    return b"".join(parts)


class TextSource:
    """Text of any length, decided by `seed`."""
    _base_text = None

    def __init__(self, seed):
        if TextSource._base_text is None:
            TextSource._base_text = _base()
        self.rng = random.Random(seed)

    def take(self, size):
        base, pieces, length = TextSource._base_text, [], 0
        while length < size:
            start = self.rng.randrange(BASE_SIZE)
            piece = base[start:start + min(PIECE, size - length)]
            pieces.append(piece)
            length += len(piece)
        return b"".join(pieces)

    def write(self, path, size):
        """`size` bytes of text into the file `path`."""
        with open(path, "wb") as out:
            written = 0
            while written < size:
                block = self.take(min(8 << 20, size - written))
                out.write(block)
                written += len(block)
