"""Writing archives: from files below a folder, from the caller's bytes,
or both; updating and deleting entries of an archive at a path."""
import ctypes
import os
import tempfile
import typing

from . import _archive
from . import _errors
from . import _native
from ._jobs import Job, TextArray, encoded

call = _errors.call


class Written(typing.NamedTuple):
    """What writing an archive came to."""
    entries: int
    bytes_in: int
    archive_size: int
    refused: int


def _written(summary):
    return Written(summary.entries, summary.bytes_in, summary.archive_size, summary.refused)


class Writer:
    """An archive built from the caller's bytes: add() entries, then
    finish() once, to a path (written beside it, taking its name only when
    complete) or to a file object. With `base`, an open Archive, the new
    archive starts as its entries: add() replaces the entry of a name or
    comes after them, remove() leaves entries out, and the archive is the
    bytes that `btdx delete` of the entries removed and then `btdx update`
    of the files added give. The base must stay open until the writer is
    finished; finishing onto the base's own path is safe. The first error
    is sticky, but for remove()'s refusals.

    Settings as for create(): names, workers, level, store, progress."""

    def __init__(self, base=None, *, names=None, workers=None, level=None, store=None,
                 progress=None):
        self._handle = _native.WriterP()
        self._held = []  # the added bytes, borrowed by the library until finished
        self._base = base
        self._job = Job(names=names, workers=workers, level=level, store=store, progress=progress)
        try:
            base_handle = base._open_handle() if base is not None else None
            call(_native.lib.btdx_writer_new, base_handle, self._job.handle,
                 ctypes.byref(self._handle))
        except BaseException:
            self._job.close()
            raise

    def add(self, name, data):
        """Adds an entry of `name` (text, levels separated by '/' or '\\')
        holding `data` (bytes-like); an entry of the same name is replaced."""
        name = encoded(name)
        held = data if isinstance(data, bytes) else bytes(data)
        self._held.append(held)
        call(_native.lib.btdx_writer_add_memory, self._open_handle(), name, len(name), held,
             len(held))

    def remove(self, patterns):
        """Leaves out the entries that `patterns` pick, as `btdx delete`
        picks them: the base's not yet removed and the files added so far.
        Raises NotFound when a pattern picks nothing and InvalidArgument
        when nothing would be left (or no pattern is given), changing
        nothing either way."""
        picked = TextArray(patterns)
        call(_native.lib.btdx_writer_remove, self._open_handle(), picked.pointers, picked.lengths,
             picked.count)

    def finish(self, target):
        """Writes the archive to `target`: a path, or a file object open for
        writing in binary (which receives the archive's bytes from its
        current position on). Returns a Written."""
        summary = _native.WriteSummary()
        handle = self._open_handle()
        try:
            if hasattr(target, "write"):
                start = target.tell() if target.seekable() else None
                job = self._job

                def put(_user, offset, bytes_, size):
                    if start is None:
                        raise _errors.InvalidArgument("the file object cannot seek", 13)
                    target.seek(start + offset)
                    target.write(ctypes.string_at(bytes_, size))
                    return 0
                writer = _native.WRITE_AT_FN(job.guarded(lambda *a: put(*a) != 0))
                job.run(_native.lib.btdx_writer_finish_to, handle, writer, None,
                        ctypes.byref(summary))
            else:
                path = encoded(os.fspath(target))
                self._job.run(_native.lib.btdx_writer_finish, handle, path, len(path),
                              ctypes.byref(summary))
        finally:
            self.close()
        return _written(summary)

    def _open_handle(self):
        if not self._handle:
            raise ValueError("the writer is finished or closed")
        return self._handle

    def close(self):
        """Abandons the archive unless it was finished; closing twice does
        nothing."""
        if self._handle:
            _native.lib.btdx_writer_free(self._handle)
            self._handle = _native.WriterP()
        self._job.close()
        self._held = []

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def create(archive, folder=None, paths=(".",), *, files=None, names=None, workers=None,
           level=None, store=None, exclude=(), store_matching=(), progress=None, refused=None):
    """Writes a new archive at `archive`.

    From a folder: the files at `paths` below `folder` (folders taken
    whole), as `btdx create -C folder archive paths...`, the same bytes.
    From memory: `files`, a mapping (or pairs) of entry names to bytes.
    Given both, the folder's entries come first and `files` add to them,
    replacing those of the same names. `exclude` and `store_matching` are
    wildcards over paths below the folder. The archive takes its path only
    when complete. Raises Refused, and writes no archive, when some file
    could not be stored (`refused` hears of each). A callback that stops
    the job (by a true result or by raising) raises here also when its stop came once the archive
    was complete, which then stands at the path. Returns a Written."""
    target = encoded(os.fspath(archive))
    if folder is None and files is None:
        raise _errors.InvalidArgument("nothing to write: give a folder, files or both", 13)
    if folder is None:
        with Writer(names=names, workers=workers, level=level, store=store,
                    progress=progress) as writer:
            for name, data in _pairs(files):
                writer.add(name, data)
            return writer.finish(archive)
    if files is None:
        return _from_folder(_native.lib.btdx_create, target, folder, paths, names=names,
                            workers=workers, level=level, store=store, exclude=exclude,
                            store_matching=store_matching, progress=progress, refused=refused)
    # Both: the folder's archive first, beside the target, then the caller's
    # bytes over it into the target itself.
    parent = os.path.dirname(os.path.abspath(os.fspath(archive)))
    handle, staged = tempfile.mkstemp(prefix=".btdx-", suffix=".partial", dir=parent)
    os.close(handle)
    try:
        _from_folder(_native.lib.btdx_create, encoded(staged), folder, paths, names=names,
                     workers=workers, level=level, store=store, exclude=exclude,
                     store_matching=store_matching, progress=progress, refused=refused)
        with _archive.open(staged, names=names) as base, \
                Writer(base, names=names, workers=workers, level=level, store=store,
                       progress=progress) as writer:
            for name, data in _pairs(files):
                writer.add(name, data)
            return writer.finish(archive)
    finally:
        os.unlink(staged)


def update(archive, folder, paths=(".",), **settings):
    """Rewrites the archive at `archive` with the files at `paths` below
    `folder` added, or replacing the entries of their names, as
    `btdx update`. Settings as for create(). Returns a Written."""
    return _from_folder(_native.lib.btdx_update, encoded(os.fspath(archive)), folder, paths,
                        **settings)


def delete(archive, patterns, *, names=None, workers=None, progress=None):
    """Rewrites the archive at `archive` without the entries that
    `patterns` pick, as `btdx delete`. Returns a Written."""
    target = encoded(os.fspath(archive))
    picked = TextArray(patterns)
    with Job(names=names, workers=workers, progress=progress) as job:
        summary = _native.WriteSummary()
        job.run(_native.lib.btdx_delete, target, len(target), picked.pointers, picked.lengths,
                picked.count, job.handle, ctypes.byref(summary))
    return _written(summary)


def _from_folder(function, target, folder, paths, **settings):
    folder = encoded(os.fspath(folder))
    picked = TextArray([os.fspath(path) for path in
                        ([paths] if isinstance(paths, (str, bytes, os.PathLike)) else paths)])
    with Job(**settings) as job:
        summary = _native.WriteSummary()
        job.run(function, target, len(target), folder, len(folder), picked.pointers,
                picked.lengths, picked.count, job.handle, ctypes.byref(summary))
    return _written(summary)


def _pairs(files):
    return files.items() if hasattr(files, "items") else files
