"""Archives that the module writes, read back by the btdx program and
compared with what the inputs say must be there."""
import io
import random

import pytest

import btdx
from archive_maker import random_bytes, random_tree


def read_back(program, listed, path):
    """{stored name: bytes} of the archive at `path`, as the program reads it."""
    return {entry["name"]: program("cat", path, entry["name"]).stdout for entry in listed(path)}


def stored(tree):
    return {name.replace("/", "\\"): data for name, data in tree.items()}


@pytest.mark.parametrize("seed", [21, 22, 23])
def test_created_from_memory_holds_the_bytes_given(seed, tmp_path, program, listed):
    tree = random_tree(seed, count=20)
    written = btdx.create(tmp_path / "m.arc", files=tree, workers=2)
    assert read_back(program, listed, tmp_path / "m.arc") == stored(tree)
    assert (written.entries, written.bytes_in, written.refused) == \
        (len(tree), sum(map(len, tree.values())), 0)
    assert written.archive_size == (tmp_path / "m.arc").stat().st_size
    assert program("verify", tmp_path / "m.arc").stdout.startswith(b"%d entries, 0 damaged" % len(tree))


@pytest.mark.parametrize("settings, flags", [
    ({}, []),
    ({"store": True}, ["--store"]),
    ({"level": 1, "workers": 3}, ["--level", "1", "-j", "3"]),
    ({"exclude": ["*.bin"], "store_matching": ["docs/*"]},
     ["--exclude", "*.bin", "--store-matching", "docs/*"]),
])
def test_created_from_a_folder_is_the_command_byte_for_byte(settings, flags, tmp_path, write_tree,
                                                            program):
    top = write_tree(random_tree(31, count=25))
    btdx.create(tmp_path / "module.arc", folder=top, **settings)
    program("create", *flags, "-C", top, tmp_path / "command.arc", ".")
    assert (tmp_path / "module.arc").read_bytes() == (tmp_path / "command.arc").read_bytes()


def test_folder_and_memory_together_the_memory_replacing(tmp_path, write_tree, program, listed):
    tree = random_tree(41)
    top = write_tree(tree)
    replaced = next(iter(tree))
    extra = {replaced: b"from memory", "added/new.txt": b"new"}
    btdx.create(tmp_path / "both.arc", folder=top, files=extra)
    assert read_back(program, listed, tmp_path / "both.arc") == stored({**tree, **extra})
    assert sorted(p.name for p in tmp_path.iterdir()) == ["both.arc", "tree"]  # no staging left
    # The folder's archive, then the caller's bytes over it as an update of
    # a folder holding them.
    memory = write_tree(extra, "memory")
    program("create", "-C", top, tmp_path / "command.arc", ".")
    program("update", "-C", memory, tmp_path / "command.arc", ".")
    assert (tmp_path / "both.arc").read_bytes() == (tmp_path / "command.arc").read_bytes()


def test_a_writer_updates_removes_and_finishes_to_a_file_object(tmp_path, write_tree, program,
                                                               listed):
    rng = random.Random(51)
    first = {f"dir/f{i}.bin": random_bytes(rng, rng.randrange(0, 5000)) for i in range(10)}
    btdx.create(tmp_path / "base.arc", files=first)
    target = io.BytesIO()
    with btdx.open(tmp_path / "base.arc") as base, btdx.Writer(base) as writer:
        writer.add("dir/f0.bin", b"replaced")
        writer.add("more.txt", b"more")
        writer.remove(["dir/f[5-9].bin"])
        writer.finish(target)
    (tmp_path / "next.arc").write_bytes(target.getvalue())
    expected = {**{k: v for k, v in first.items() if k[-5] not in "56789"},
                "dir/f0.bin": b"replaced", "more.txt": b"more"}
    assert read_back(program, listed, tmp_path / "next.arc") == stored(expected)
    # As `btdx delete` of the entries removed, then `btdx update` of the files.
    (tmp_path / "command.arc").write_bytes((tmp_path / "base.arc").read_bytes())
    program("delete", tmp_path / "command.arc", "dir/f[5-9].bin")
    added = write_tree({"dir/f0.bin": b"replaced", "more.txt": b"more"}, "added")
    program("update", "-C", added, tmp_path / "command.arc", ".")
    assert (tmp_path / "next.arc").read_bytes() == (tmp_path / "command.arc").read_bytes()


@pytest.mark.parametrize("patterns, kind", [
    (["nothing*"], btdx.NotFound),
    (["dir/*", "nothing*"], btdx.NotFound),
    (["*"], btdx.InvalidArgument),
    ([], btdx.InvalidArgument),
])
def test_a_refused_removal_changes_nothing_and_the_writer_goes_on(patterns, kind, tmp_path, program,
                                                                  listed):
    btdx.create(tmp_path / "base.arc", files={"dir/a.txt": b"a", "b.txt": b"b"})
    with btdx.open(tmp_path / "base.arc") as base, btdx.Writer(base) as writer:
        with pytest.raises(kind):
            writer.remove(patterns)
        writer.add("c.txt", b"c")
        # Onto the base's own path, while the base is open there.
        writer.finish(tmp_path / "base.arc")
        assert base.read("dir/a.txt") == b"a"
    assert read_back(program, listed, tmp_path / "base.arc") == {
        "dir\\a.txt": b"a", "b.txt": b"b", "c.txt": b"c"}
    assert sorted(p.name for p in tmp_path.iterdir()) == ["base.arc"]


class Boom(Exception):
    pass


def boom(_):
    raise Boom()


@pytest.mark.parametrize("progress, raised", [(boom, Boom), (lambda _: True, btdx.Stopped)])
def test_a_stopping_progress_callback_never_leaves_half_an_archive(progress, raised, tmp_path,
                                                                   write_tree, program):
    top = write_tree(random_tree(61, count=40))
    program("create", "-C", top, tmp_path / "whole.arc", ".")
    (tmp_path / "keep.arc").write_bytes(b"what stood here")
    with pytest.raises(raised):
        btdx.create(tmp_path / "keep.arc", folder=top, progress=progress)
    # A stop asked once the archive was complete comes too late to undo it.
    assert (tmp_path / "keep.arc").read_bytes() in (b"what stood here",
                                                    (tmp_path / "whole.arc").read_bytes())
    assert sorted(p.name for p in tmp_path.iterdir()) == ["keep.arc", "tree", "whole.arc"]


@pytest.mark.parametrize("seed", [71, 72])
def test_created_updated_and_deleted_from_folders_as_the_commands_do(seed, tmp_path, write_tree,
                                                                     program, listed):
    rng = random.Random(seed)
    tree = random_tree(seed, count=20)
    top = write_tree(tree)
    written = btdx.create(tmp_path / "m.arc", top, workers=2)
    program("create", "-j", "2", "-C", top, tmp_path / "c.arc", ".")
    assert read_back(program, listed, tmp_path / "m.arc") == stored(tree)
    assert (written.entries, written.bytes_in, written.refused) == (len(tree), sum(map(len, tree.values())), 0)
    assert written.archive_size == (tmp_path / "m.arc").stat().st_size

    changed = {name: random_bytes(rng, rng.randrange(0, 4000)) for name in rng.sample(sorted(tree), 5)}
    changed["new/added.txt"] = b"added"
    second = write_tree(changed, "second")
    btdx.update(tmp_path / "m.arc", second, sorted(changed))
    program("update", "-C", second, tmp_path / "c.arc", *sorted(changed))
    tree.update(changed)
    assert read_back(program, listed, tmp_path / "m.arc") == stored(tree)

    gone = rng.sample(sorted(tree), 4)
    btdx.delete(tmp_path / "m.arc", gone)
    program("delete", tmp_path / "c.arc", *gone)
    for name in gone:
        del tree[name]
    assert read_back(program, listed, tmp_path / "m.arc") == stored(tree)
    assert (tmp_path / "m.arc").read_bytes() == (tmp_path / "c.arc").read_bytes()


@pytest.mark.parametrize("job, kind", [
    (lambda path, top: btdx.create(path, top, ["missing.txt"]), btdx.Refused),
    (lambda path, top: btdx.delete(path, ["no such entry"]), btdx.NotFound),
    (lambda path, top: btdx.delete(path, ["*"]), btdx.InvalidArgument),
])
def test_a_refused_job_leaves_the_archive_as_it_was(job, kind, tmp_path, write_tree):
    top = write_tree({"a.txt": b"a", "b.txt": b"b"})
    btdx.create(tmp_path / "x.arc", top)
    before = (tmp_path / "x.arc").read_bytes()
    with pytest.raises(kind):
        job(tmp_path / "x.arc", top)
    assert (tmp_path / "x.arc").read_bytes() == before



def test_the_example_creates_from_memory(tmp_path, program, listed):
    import os
    import pathlib
    import subprocess
    import sys
    example = pathlib.Path(__file__).resolve().parents[2] / "examples" / "create_archive.py"
    done = subprocess.run([sys.executable, example, tmp_path / "new.arc"], capture_output=True,
                          env=os.environ, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{tmp_path / 'new.arc'}: 2 entries, {(tmp_path / 'new.arc').stat().st_size} bytes\n"
    assert read_back(program, listed, tmp_path / "new.arc") == {
        "hello.txt": b"Hello from memory.\n", "data\\numbers.bin": bytes(range(8))}
