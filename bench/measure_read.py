#!/usr/bin/env python3
"""Times btdx cat against pigz -dc on one packed entry of 256 MiB, and
measures btdx list on an archive of 1,000,000 entries. Writes its payloads
into the work folder once and keeps them for later runs."""
import os
import statistics
import struct
import subprocess
import sys
import time
import zlib

ENTRY_SIZE = 256 << 20
LIST_ENTRIES = 1_000_000


def timed(command):
    """Wall seconds, processor seconds (user and system, every thread) and
    peak RSS in KiB, as /usr/bin/time reports them; the output goes to
    /dev/null. On a machine shared with other work the wall time also
    measures the others; the processor time does not."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        result = subprocess.run(["/usr/bin/time", "-f", "%M %U %S"] + command, stdout=null,
                                stderr=subprocess.PIPE, check=True)
        seconds = time.perf_counter() - start
    rss, user, system = result.stderr.decode().strip().splitlines()[-1].split()
    return seconds, float(user) + float(system), int(rss)


def header(count, table_offset):
    return b"BTDX" + struct.pack("<I", 1) + b"GNRL" + struct.pack("<iq", count, table_offset)


def record(offset, packed_size, size):
    return struct.pack("<4IQ3I", 0, 0, 0, 0, offset, packed_size, size, 0)


def base_text():
    """4 MiB of words in random order: text that deflates about 3:1."""
    words = [b"archive", b"entry", b"stream", b"name", b"table", b"record", b"offset",
             b"packed", b"size", b"bytes", b"folder", b"file", b"the", b"of", b"and", b"a"]
    state = 1
    out = bytearray()
    while len(out) < 4 << 20:
        state = (state * 6364136223846793005 + 1442695040888963407) & (2**64 - 1)
        out += words[state >> 60] + (b"%d" % ((state >> 40) & 0xFFF)) + (b"\n" if state & (1 << 39) else b" ")
    return bytes(out[:4 << 20])


def text_block(base, index):
    """The base text with its letters shifted by `index`: every 4 MiB block
    differs, and none repeats within deflate's 32 KiB window."""
    letters = bytes(range(ord("a"), ord("z") + 1))
    shift = index % 26
    return base.translate(bytes.maketrans(letters, letters[shift:] + letters[:shift]))


def packed_payload(work):
    """The archive with one packed entry, and the same deflate data as gzip."""
    archive = os.path.join(work, "packed.arc")
    gzip_file = os.path.join(work, "packed.gz")
    if os.path.exists(archive) and os.path.exists(gzip_file):
        return archive, gzip_file
    compressor = zlib.compressobj(6, zlib.DEFLATED, 15)
    crc = 0
    stream = bytearray()
    base = base_text()
    for i in range(ENTRY_SIZE // (4 << 20)):
        block = text_block(base, i)
        crc = zlib.crc32(block, crc)
        stream += compressor.compress(block)
    stream += compressor.flush()
    name = b"big\\entry.txt"
    data_offset = 24 + 36
    with open(archive + ".part", "wb") as out:
        out.write(header(1, data_offset + len(stream)))
        out.write(record(data_offset, len(stream), ENTRY_SIZE))
        out.write(stream)
        out.write(struct.pack("<H", len(name)) + name)
    # The zlib stream without its 2-byte header and 4-byte checksum is the
    # raw deflate data; gzip wraps the same bytes in its own header and trailer.
    with open(gzip_file + ".part", "wb") as out:
        out.write(b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03")
        out.write(stream[2:-4])
        out.write(struct.pack("<II", crc, ENTRY_SIZE & 0xFFFFFFFF))
    os.rename(archive + ".part", archive)
    os.rename(gzip_file + ".part", gzip_file)
    return archive, gzip_file


def list_payload(work):
    """An archive of 1,000,000 empty stored entries in 1,000 folders; the
    size of its name table."""
    archive = os.path.join(work, "million.arc")
    names = [b"folder%03d\\file%07d.txt" % (i // 1000, i) for i in range(LIST_ENTRIES)]
    table = b"".join(struct.pack("<H", len(n)) + n for n in names)
    if not os.path.exists(archive):
        table_offset = 24 + 36 * LIST_ENTRIES
        with open(archive + ".part", "wb") as out:
            out.write(header(LIST_ENTRIES, table_offset))
            out.write(record(table_offset, 0, 0) * LIST_ENTRIES)
            out.write(table)
        os.rename(archive + ".part", archive)
    return archive, len(table)


def compare_cat(program, work, pairs):
    archive, gzip_file = packed_payload(work)
    btdx_times, pigz_times, ratios = [], [], []
    btdx_cpu, pigz_cpu, cpu_ratios = [], [], []
    btdx_rss, pigz_rss = 0, 0
    for pair in range(pairs + 1):
        b, b_cpu, b_rss = timed([program, "cat", archive, "big/entry.txt"])
        p, p_cpu, p_rss = timed(["pigz", "-dc", gzip_file])
        if pair == 0:
            continue  # warm-up
        btdx_times.append(b)
        pigz_times.append(p)
        ratios.append(b / p)
        btdx_cpu.append(b_cpu)
        pigz_cpu.append(p_cpu)
        cpu_ratios.append(b_cpu / p_cpu)
        btdx_rss, pigz_rss = max(btdx_rss, b_rss), max(pigz_rss, p_rss)
    print("cat of one packed entry of 256 MiB (%d bytes packed), %d pairs after a warm-up"
          % (os.path.getsize(gzip_file) - 18, pairs))
    print("  btdx cat  median %.3f s wall, %.3f s processor   peak RSS %6d KiB"
          % (statistics.median(btdx_times), statistics.median(btdx_cpu), btdx_rss))
    print("  pigz -dc  median %.3f s wall, %.3f s processor   peak RSS %6d KiB"
          % (statistics.median(pigz_times), statistics.median(pigz_cpu), pigz_rss))
    print("  median ratio btdx / pigz: %.3f wall, %.3f processor (target <= 0.5); worst pair %.3f"
          " wall (target <= 0.6)"
          % (statistics.median(ratios), statistics.median(cpu_ratios), max(ratios)))


def measure_list(program, work, runs):
    archive, table_size = list_payload(work)
    times, peak = [], 0
    for run in range(runs + 1):
        seconds, _, rss = timed([program, "list", archive])
        if run == 0:
            continue  # warm-up
        times.append(seconds)
        peak = max(peak, rss)
    bound = (2 * table_size + 24 * LIST_ENTRIES) // 1024
    print("list of %d entries (name table %d bytes), %d runs after a warm-up"
          % (LIST_ENTRIES, table_size, runs))
    print("  btdx list  median %.3f s   peak RSS %6d KiB   bound %d KiB (2 x table + 24 B an entry): %s"
          % (statistics.median(times), peak, bound, "within" if peak <= bound else "OVER"))


def main():
    program, work, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(work, exist_ok=True)
    compare_cat(program, work, pairs)
    measure_list(program, work, pairs)


if __name__ == "__main__":
    main()
