"""Failures come back as exceptions of their kind, with the library's
message; callbacks stop jobs by their result or by raising."""
import ctypes

import pytest

import btdx
from btdx import _native
from archive_maker import Stored, archive_bytes

GOOD = archive_bytes([Stored(b"a.txt", b"alpha" * 50, packed=True), Stored(b"b.txt", b"beta")])


@pytest.mark.parametrize("kind, status_name", [
    (btdx.IOFailure, "input/output error"), (btdx.NoSpace, "no space left"),
    (btdx.NotFound, "not found"), (btdx.Exists, "exists"), (btdx.NotAFolder, "not a folder"),
    (btdx.LinkInTheWay, "a link in the way"), (btdx.NotAnArchive, "not an archive"),
    (btdx.Damaged, "damaged"), (btdx.UnsafeName, "unsafe name"), (btdx.Refused, "refused"),
    (btdx.Stopped, "stopped"), (btdx.NoMemory, "out of memory"),
    (btdx.InvalidArgument, "invalid argument"), (btdx.Unsupported, "not supported"),
])
def test_each_kind_is_the_library_status_of_its_name(kind, status_name):
    said = _native.lib.btdx_status_name(kind.code).decode()
    assert said == status_name
    assert issubclass(kind, btdx.Error)


@pytest.mark.parametrize("data, kind", [
    (b"", btdx.NotAnArchive),
    (b"PK\x03\x04" + bytes(60), btdx.NotAnArchive),
    (archive_bytes([Stored(b"a", b"1")], kind=b"DX10"), btdx.NotAnArchive),
    (GOOD[:30], btdx.Damaged),                  # records past the end
])
def test_opening_bad_bytes_raises_by_kind(data, kind):
    with pytest.raises(kind) as raised:
        btdx.open(data)
    assert raised.value.message


def test_opening_a_missing_path_says_so(tmp_path):
    # The library may say either; a missing file is no damaged archive.
    with pytest.raises((btdx.NotFound, btdx.IOFailure)) as raised:
        btdx.open(tmp_path / "nothing.arc")
    assert "No such file" in raised.value.message


def test_an_unknown_code_page_is_an_invalid_argument_naming_the_known():
    with pytest.raises(btdx.InvalidArgument) as raised:
        btdx.open(GOOD, names="klingon")
    assert "gbk" in raised.value.message


def test_a_damaged_packed_entry_raises_damaged_on_reading():
    data = bytearray(GOOD)
    with btdx.open(GOOD) as archive:
        first = archive.entry(0)
    data[first.offset + 2:first.offset + 6] = b"\xff\xff\xff\xff"
    with btdx.open(bytes(data)) as archive:
        with pytest.raises(btdx.Damaged):
            archive.read("a.txt")
        assert archive.read("b.txt") == b"beta"


class Boom(Exception):
    pass


@pytest.mark.parametrize("callback, raised", [
    (lambda problem: True, btdx.Stopped),
    (lambda problem: 1 / 0, ZeroDivisionError),
])
def test_a_problem_callback_stops_verifying_by_its_result_or_its_exception(callback, raised):
    files = [Stored(b"..\\up%d" % i, b"x") for i in range(5)]
    seen = []
    with btdx.open(archive_bytes(files)) as archive:
        with pytest.raises(raised):
            archive.verify(lambda problem: seen.append(problem) or callback(problem))
        assert len(seen) == 1


def test_creating_from_nothing_is_an_invalid_argument(tmp_path):
    with pytest.raises(btdx.InvalidArgument):
        btdx.create(tmp_path / "none.arc")
    assert not (tmp_path / "none.arc").exists()


@pytest.mark.parametrize("seed", range(4))
def test_damaged_bytes_raise_errors_of_the_module_and_nothing_else(seed):
    import random
    rng = random.Random(seed)
    files = [Stored(b"dir\\f%d" % i, bytes(rng.randrange(256) for _ in range(rng.randrange(0, 3000))),
                    packed=i % 2 == 0) for i in range(8)]
    sound = archive_bytes(files)
    opened = 0
    for _ in range(60):
        data = bytearray(sound)
        for _ in range(rng.randrange(1, 6)):
            data[rng.randrange(len(data))] = rng.randrange(256)
        if rng.random() < 0.2:
            del data[rng.randrange(len(data)):]
        try:
            archive = btdx.open(bytes(data))
        except btdx.Error:
            continue
        with archive:
            for entry in archive:
                for attempt in (lambda: archive.read(entry),
                                lambda: archive.open_entry(entry).read(),
                                lambda: archive.read_at(entry, rng.randrange(entry.size + 2),
                                                        bytearray(rng.randrange(1, 500)))):
                    try:
                        attempt()
                    except btdx.Error:
                        pass
            checked = archive.verify()
            assert len(checked.problems) == checked.damaged + checked.unsafe
            assert {p.kind for p in checked.problems} <= {btdx.UnsafeName, btdx.Damaged, btdx.IOFailure}
        opened += 1
    assert opened > 10  # most damage leaves an archive that opens
