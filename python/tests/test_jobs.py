"""Verifying and extracting: held to `btdx verify` and to the bytes that
went in, with callbacks that stop the job by their result or by raising."""
import os
import pathlib
import re

import pytest

import btdx
from archive_maker import Stored, archive_bytes, random_tree


def files_below(folder):
    """{path with '/': bytes} of every file below `folder`."""
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            found[os.path.relpath(path, folder).replace(os.sep, "/")] = pathlib.Path(path).read_bytes()
    return found


def damaged_copy(data, archive, number):
    """The archive's bytes with entry `number`'s packed stream broken."""
    entry = archive.entry(number - 1)
    broken = bytearray(data)
    broken[entry.offset + 2:entry.offset + 8] = b"\xff" * 6
    return bytes(broken)


HOSTILE = [Stored(b"good.txt", b"fine" * 100, packed=True), Stored(b"..\\up.txt", b"u"),
           Stored(b"broken.bin", b"x" * 5000, packed=True), Stored(b"short.bin", b"y" * 100, packed=True,
                                                                  claimed_size=150),
           Stored(b"\\\\", b"nothing left"), Stored(b"docs\\ok.txt", b"ok")]


@pytest.fixture
def hostile(tmp_path):
    data = archive_bytes(HOSTILE)
    with btdx.open(data) as archive:
        data = damaged_copy(data, archive, 3)
    path = tmp_path / "hostile.arc"
    path.write_bytes(data)
    return path


def test_verify_finds_what_the_program_finds(hostile, program):
    with btdx.open(hostile) as archive:
        result = archive.verify()
    done = program("verify", hostile, check=False)
    assert done.returncode == 1
    assert done.stdout.decode().strip() == \
        f"{result.entries} entries, {result.damaged} damaged, {result.unsafe} unsafe"
    assert (result.entries, result.damaged, result.unsafe, result.ok) == (6, 2, 2, False)
    assert [(p.entry.number, p.kind) for p in result.problems] == [
        (2, btdx.UnsafeName), (3, btdx.Damaged), (4, btdx.Damaged), (5, btdx.UnsafeName)]
    said = re.findall(rb"entry (\d+) .*?: (.*)", done.stderr)
    assert [(int(n), m.decode()) for n, m in said] == [(p.entry.number, p.message) for p in result.problems]


def test_verify_of_a_sound_archive_is_ok(tmp_path, write_tree, program):
    top = write_tree(random_tree(5))
    program("create", "-C", top, tmp_path / "sound.arc", ".")
    with btdx.open(tmp_path / "sound.arc") as archive:
        assert archive.verify() == (len(archive), 0, 0, [])
        assert archive.verify().ok


@pytest.mark.parametrize("workers", [1, 3])
@pytest.mark.parametrize("seed", [11, 12])
def test_extract_writes_every_file_of_the_tree(seed, workers, tmp_path, write_tree, program):
    tree = random_tree(seed, count=30)
    program("create", "-C", write_tree(tree), tmp_path / "t.arc", ".")
    seen = []
    with btdx.open(tmp_path / "t.arc") as archive:
        done = archive.extract(tmp_path / "out", workers=workers, progress=seen.append)
    assert done == btdx.Extraction(len(tree), 0, 0, 0, 0)
    assert files_below(tmp_path / "out") == tree
    assert seen and seen[-1] == btdx.Progress(len(tree), len(tree), sum(map(len, tree.values())),
                                              sum(map(len, tree.values())))


def test_extract_picks_by_pattern_keeps_and_strips(tmp_path):
    files = [Stored(b"docs\\a.txt", b"a"), Stored(b"docs\\deep\\b.TXT", b"b", packed=True),
             Stored(b"data\\c.bin", b"c")]
    out = tmp_path / "out"
    (out / "docs").mkdir(parents=True)
    (out / "docs" / "a.txt").write_bytes(b"was here")
    with btdx.open(archive_bytes(files)) as archive:
        done = archive.extract(out, ["*.txt", "none*"], keep=True)
        assert done == btdx.Extraction(written=1, kept=1, refused=0, untried=0, unmatched_patterns=1)
        assert files_below(out) == {"docs/a.txt": b"was here", "docs/deep/b.TXT": b"b"}
        archive.extract(tmp_path / "stripped", strip_levels=1)
    assert files_below(tmp_path / "stripped") == {"a.txt": b"a", "deep/b.TXT": b"b", "c.bin": b"c"}


def test_extract_tells_of_each_refused_entry_and_writes_the_others(hostile, tmp_path):
    refusals = []
    with btdx.open(hostile) as archive:
        done = archive.extract(tmp_path / "out", workers=2, refused=refusals.append)
    assert (done.written, done.refused) == (2, 4)
    assert files_below(tmp_path / "out") == {"good.txt": b"fine" * 100, "docs/ok.txt": b"ok"}
    assert sorted((r.name, r.kind) for r in refusals) == sorted([
        (b"..\\up.txt", btdx.Refused), (b"broken.bin", btdx.Damaged), (b"short.bin", btdx.Damaged),
        (b"\\\\", btdx.Refused)])
    assert all(r.reason for r in refusals)
    assert not (tmp_path / "up.txt").exists()


class Boom(Exception):
    pass


def boom(_):
    raise Boom("from the callback")


@pytest.mark.parametrize("callback, raised", [
    (lambda progress: True, btdx.Stopped),
    (boom, Boom),
])
def test_a_progress_callback_stops_extracting(callback, raised, tmp_path):
    files = [Stored(b"f%d" % i, b"z" * 1000, packed=True) for i in range(200)]
    calls = []
    with btdx.open(archive_bytes(files)) as archive:
        with pytest.raises(raised):
            archive.extract(tmp_path / "out", workers=1,
                            progress=lambda p: calls.append(p) or callback(p))
    assert len(calls) == 1
    assert calls[0].entries_done < 200
    written = files_below(tmp_path / "out") if (tmp_path / "out").exists() else {}
    assert len(written) < 200 and all(data == b"z" * 1000 for data in written.values())
