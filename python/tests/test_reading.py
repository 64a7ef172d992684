"""Opening, the entries, lookup and reads: held to the btdx program and to
the bytes that went into each archive."""
import io
import random
import threading

import pytest

import btdx
from archive_maker import Stored, archive_bytes, random_bytes, random_tree


@pytest.fixture(params=["path", "bytes", "bytearray", "file", "BytesIO"])
def opened(request, tmp_path):
    """Opens an archive's bytes from a file or from memory."""
    def open_(data, **settings):
        path = tmp_path / "made.arc"
        path.write_bytes(data)
        if request.param == "path":
            return btdx.open(path, **settings)
        if request.param == "file":
            handle = path.open("rb")
            request.addfinalizer(handle.close)
            return btdx.open(handle, **settings)
        if request.param == "BytesIO":
            return btdx.open(io.BytesIO(data), **settings)
        return btdx.open(data if request.param == "bytes" else bytearray(data), **settings)
    return open_


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("store", [False, True])
def test_entries_and_bytes_match_the_program_and_the_tree(seed, store, write_tree, tmp_path, program,
                                                          listed):
    tree = random_tree(seed)
    top = write_tree(tree)
    path = tmp_path / "tree.arc"
    program("create", *(["--store"] if store else []), "-C", top, path, ".")
    shown = listed(path)
    with btdx.open(path) as archive:
        entries = archive.entries()
        assert [(e.number, e.name.decode(), e.size, e.packed_size, e.offset) for e in entries] == \
            [(s["index"], s["name"], s["size"], s["packed_size"], s["offset"]) for s in shown]
        assert len(archive) == archive.header.entry_count == len(tree)
        assert [e.position for e in entries] == list(range(len(tree)))
        for name, data in tree.items():
            assert archive.read(name) == data
            assert archive.read(name.upper().replace("/", "\\")) == data
            assert archive.open_entry(name).read() == data


def test_every_source_opens_the_same_archive(opened, tmp_path):
    rng = random.Random(3)
    files = [Stored(b"a\\one.txt", b"first" * 100, packed=True), Stored(b"two", b"second")] + \
        [Stored(b"many\\%d" % i, random_bytes(rng, 3000), packed=i % 2 == 0) for i in range(40)]
    with opened(archive_bytes(files)) as archive:
        assert [(e.name, e.size, e.packed) for e in archive] == \
            [(f.name, len(f.data), f.packed) for f in files]
        assert archive.read("A/ONE.TXT") == b"first" * 100
        assert archive.header.archive_size == len(archive_bytes(files))
        with archive.open_entry("many/4") as part:
            part.seek(1000)
            assert part.read(500) == files[6].data[1000:1500]
        assert archive.extract(tmp_path / "out", workers=3).written == len(files)
    for file in files:
        assert (tmp_path / "out" / file.name.decode().replace("\\", "/")).read_bytes() == file.data


LOOKUP_FILES = [Stored(b"readme.txt", b"r"), Stored(b"docs\\guide.txt", b"g"),
                Stored(b"dup.txt", b"old"), Stored(b"dup.txt", b"new"), Stored(b"Case.TXT", b"c1"),
                Stored(b"CASE.txt", b"c2"), Stored(b"data\\n.bin", b"n"), Stored(b"docs\\b.txt", b"b"),
                Stored(b"..\\evil.txt", b"e"), Stored(b"x\\y", b"y"), Stored(b"x", b"in the way")]


@pytest.mark.parametrize("asked, found_number", [
    ("docs/guide.txt", 2),
    ("DOCS\\GUIDE.TXT", 2),
    ("./docs/./guide.txt", 2),
    ("dup.txt", 4),             # two records of one path: the later wins
    ("DUP.TXT", 4),
    ("Case.TXT", 5),            # the exact path before any other case
    ("case.txt", 6),            # no exact path: the later of the others
    ("*.bin", 7),               # a wildcard that picks one entry
    ("x/y", 10),
])
def test_find_takes_the_entry_that_cat_writes(asked, found_number, tmp_path, program):
    path = tmp_path / "lookup.arc"
    path.write_bytes(archive_bytes(LOOKUP_FILES))
    with btdx.open(path) as archive:
        assert archive.find(asked).number == found_number
        assert archive.read(asked) == LOOKUP_FILES[found_number - 1].data == program("cat", path, asked).stdout


@pytest.mark.parametrize("asked, kind, said", [
    ("missing.txt", btdx.NotFound, "no entry is at missing.txt"),
    ("docs", btdx.NotFound, "folder"),
    ("docs/*.txt", btdx.InvalidArgument, "several"),
    ("", btdx.InvalidArgument, "empty"),
    ("../evil.txt", btdx.UnsafeName, "leads out of the folder"),
    ("x", btdx.UnsafeName, "need a folder"),
])
def test_find_refuses_what_cat_refuses(asked, kind, said, tmp_path, program):
    path = tmp_path / "lookup.arc"
    path.write_bytes(archive_bytes(LOOKUP_FILES))
    with btdx.open(path) as archive:
        with pytest.raises(kind) as raised:
            archive.read(asked)
    assert said in raised.value.message == str(raised.value)
    assert raised.value.code == kind.code
    if asked and "*" not in asked:  # cat writes every entry that a wildcard picks
        assert program("cat", path, asked, check=False).returncode == 1


def test_read_at_any_offset_of_a_packed_entry_with_a_small_cache():
    rng = random.Random(7)
    data = random_bytes(rng, 5 << 20)
    files = [Stored(b"small", b"s"), Stored(b"big.bin", data, packed=True)]
    with btdx.open(archive_bytes(files), cache_size=1 << 20) as archive:
        with archive.open_entry("big.bin") as part:
            assert part.seekable() and part.readable() and not part.writable()
            for _ in range(60):
                offset = rng.randrange(len(data) + 10)
                size = rng.choice([1, 4096, rng.randrange(1, 300000)])
                assert part.seek(offset) == offset
                assert part.read(size) == data[offset:offset + size]
                assert part.tell() == min(offset + size, len(data)) if offset < len(data) else offset
            buffer = bytearray(1000)
            part.seek(-1500, io.SEEK_END)
            assert part.readinto(buffer) == 1000 and buffer == data[-1500:-500]
            assert part.seek(200, io.SEEK_CUR) == len(data) - 300
            assert part.read() == data[-300:]
            assert part.read(10) == b""
            part.seek(123457)
            assert part.readall() == data[123457:]
        piece = bytearray(777)
        assert archive.read_at("big.bin", 4000000, piece) == 777 and piece == data[4000000:4000777]


def test_an_entry_file_buffers_and_reads_lines():
    text = b"".join(b"line %d\n" % i for i in range(5000))
    with btdx.open(archive_bytes([Stored(b"t.txt", text, packed=True)])) as archive:
        lines = io.TextIOWrapper(io.BufferedReader(archive.open_entry("t.txt")), "ascii").readlines()
        assert lines == [f"line {i}\n" for i in range(5000)]


def test_read_into_a_buffer_of_its_size_and_refuses_a_smaller_one():
    data = bytes(range(256)) * 40
    with btdx.open(archive_bytes([Stored(b"x", data, packed=True)])) as archive:
        exact = bytearray(len(data))
        assert archive.read_into("x", exact) == len(data) and exact == data
        with pytest.raises(btdx.InvalidArgument):
            archive.read_into("x", bytearray(len(data) - 1))


@pytest.mark.parametrize("names, stored, shown", [
    ("gbk", "文件\\名.txt".encode("gbk"), "文件\\名.txt"),
    ("cp1252", "café.txt".encode("cp1252"), "café.txt"),
    (None, "plain.txt".encode(), "plain.txt"),
])
def test_names_decoded_from_their_code_page(names, stored, shown):
    with btdx.open(archive_bytes([Stored(stored, b"x")]), names=names) as archive:
        entry = archive.entry(0)
        assert (entry.name, entry.decoded_name) == (stored, shown)
        assert archive.read(shown.replace("\\", "/")) == b"x"


def test_a_closed_archive_refuses_to_be_read():
    archive = btdx.open(archive_bytes([Stored(b"x", b"1")]))
    part = archive.open_entry("x")
    archive.close()
    archive.close()
    assert archive.closed
    with pytest.raises(ValueError):
        archive.read("x")
    with pytest.raises(ValueError):
        part.read(1)


def test_many_threads_read_one_archive_at_once():
    data = random_bytes(random.Random(8), 3 << 20)
    files = [Stored(b"p.bin", data, packed=True), Stored(b"s.bin", data[:70000])]
    wrong = []
    with btdx.open(archive_bytes(files), cache_size=1 << 20) as archive:
        def read(seed):
            rng = random.Random(seed)
            with archive.open_entry("p.bin") as part:
                for _ in range(25):
                    offset, size = rng.randrange(len(data)), rng.randrange(1, 100000)
                    part.seek(offset)
                    if part.read(size) != data[offset:offset + size]:
                        wrong.append((seed, offset, size))
            if archive.read("s.bin") != data[:70000]:
                wrong.append((seed, "whole"))
        threads = [threading.Thread(target=read, args=(seed,)) for seed in range(6)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert wrong == []


@pytest.mark.parametrize("mapped_ahead_from", [None, 0])
def test_a_whole_read_is_the_same_with_its_pages_mapped_ahead(mapped_ahead_from, monkeypatch):
    from btdx import _native
    if mapped_ahead_from is not None:
        monkeypatch.setattr(_native, "_POPULATE_FROM", mapped_ahead_from)
        monkeypatch.setattr(_native, "_POPULATE_PIECE", 64 << 10)
    data = random_bytes(random.Random(9), (3 << 20) + 123)
    with btdx.open(archive_bytes([Stored(b"p", data, packed=True), Stored(b"s", data)])) as archive:
        assert archive.read("p") == data and archive.read("s") == data
        with archive.open_entry("p") as part:
            part.seek(77)
            assert part.read() == data[77:]


def test_mapping_pages_ahead_never_changes_their_bytes():
    import ctypes
    from btdx import _native
    data = random.Random(10).randbytes(1 << 20)
    made, address = _native.unfilled_bytes(len(data))
    ctypes.memmove(address, data, len(data))
    _native.FreshBytes._populate(address + 100, len(data) - 200)
    assert made == data


@pytest.mark.parametrize("arguments, status, shown", [
    ([], 0, b"1 42 readme.txt\n2 48 docs\\guide.txt\n3 21 docs\\notes\\todo.txt\n4 8 data\\numbers.bin\n"),
    (["DOCS/GUIDE.TXT"], 0, b"Each stored file is written beside the archive.\n"),
    (["docs"], 1, b""),
])
def test_the_example_lists_and_reads_as_printed(arguments, status, shown):
    import os
    import pathlib
    import subprocess
    import sys
    root = pathlib.Path(__file__).resolve().parents[2]
    done = subprocess.run([sys.executable, root / "examples" / "read_entry.py",
                           root / "examples" / "sample.arc", *arguments], capture_output=True,
                          env=os.environ)
    assert (done.returncode, done.stdout) == (status, shown)
    assert (b"NotFound" in done.stderr) == (status == 1)


def test_a_file_object_that_fails_to_read_fails_the_read_not_the_process():
    data = archive_bytes([Stored(b"x", b"payload" * 1000, packed=True)])

    class Failing(io.BytesIO):
        fail = False

        def read(self, size=-1):
            if self.fail:
                raise OSError("the disk went away")
            return super().read(size)
    source = Failing(data)
    with btdx.open(source) as archive:
        source.fail = True
        with pytest.raises((btdx.IOFailure, btdx.Damaged)):
            archive.read("x")
        source.fail = False
        assert archive.read("x") == b"payload" * 1000


@pytest.mark.parametrize("cache_size, refused", [
    (0, True), ((1 << 20) - 1, True), (-1, True),
    (1 << 20, False), (2**64 - 1, False), (2**70, False),
])
def test_a_cache_size_is_refused_at_opening_or_reads_the_right_bytes(cache_size, refused):
    rng = random.Random(9)
    data = random_bytes(rng, 3 << 20)
    made = archive_bytes([Stored(b"big.bin", data, packed=True)])
    if refused:
        with pytest.raises(btdx.InvalidArgument) as raised:
            btdx.open(made, cache_size=cache_size)
        assert ("1 MiB" in raised.value.message) != (cache_size < 0)
        return
    with btdx.open(made, cache_size=cache_size) as archive:
        with archive.open_entry("big.bin") as part:
            for _ in range(30):
                offset = rng.randrange(len(data))
                size = rng.choice([4096, 700000])
                part.seek(offset)
                assert part.read(size) == data[offset:offset + size]
