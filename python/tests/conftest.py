"""Fixtures of the module's tests: the btdx program that reads back what
the module shows or writes, and archives made for each test."""
import json
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def program():
    """Runs the btdx program (BTDX_PROGRAM, else build/btdx) and returns
    the finished process."""
    path = os.environ.get("BTDX_PROGRAM", str(ROOT / "build" / "btdx"))
    if not os.access(path, os.X_OK):
        pytest.fail(f"no btdx program at {path}: set BTDX_PROGRAM")

    def run(*arguments, check=True):
        done = subprocess.run([path, *map(str, arguments)], capture_output=True)
        if check and done.returncode != 0:
            raise AssertionError(f"btdx {arguments} exited {done.returncode}: {done.stderr!r}")
        return done
    return run


@pytest.fixture
def write_tree(tmp_path):
    """Writes {relative path: bytes} below a new folder and returns it."""
    def write(tree, folder="tree"):
        top = tmp_path / folder
        top.mkdir()
        for name, data in tree.items():
            path = top / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
        return top
    return write


@pytest.fixture
def listed(program):
    """The entries of an archive as `btdx list --json` shows them."""
    def list_(path):
        return json.loads(program("list", "--json", path).stdout)["entries"]
    return list_
