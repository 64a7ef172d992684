"""Opening an archive at a path that names nothing: the library says "not
found", and the module raises what Python's own open() would."""
import errno

import pytest

import btdx


@pytest.mark.parametrize("where", ["nothing.arc", "gone/nothing.arc"])
def test_a_path_that_names_nothing_is_not_found_and_a_file_not_found_error(tmp_path, where):
    with pytest.raises(btdx.PathNotFound) as raised:
        btdx.open(tmp_path / where)
    assert isinstance(raised.value, btdx.NotFound)
    assert isinstance(raised.value, FileNotFoundError)
    assert raised.value.errno == errno.ENOENT
    assert raised.value.code == btdx.NotFound.code
    assert "No such file" in raised.value.message


def test_a_folder_is_no_missing_file(tmp_path):
    with pytest.raises(btdx.IOFailure) as raised:
        btdx.open(tmp_path)
    assert not isinstance(raised.value, FileNotFoundError)


def test_an_entry_not_found_is_no_missing_file(tmp_path):
    btdx.create(tmp_path / "a.arc", files={"a.txt": b"a"})
    with btdx.open(tmp_path / "a.arc") as archive, pytest.raises(btdx.NotFound) as raised:
        archive.read("b.txt")
    assert not isinstance(raised.value, FileNotFoundError)
