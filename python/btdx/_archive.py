"""An open archive: its entries, their bytes whole or from any offset,
verification and extraction."""
import ctypes
import io
import os
import threading
import typing

from . import _errors
from . import _native
from ._jobs import Job, TextArray, encoded

call = _errors.call

_LARGEST_CACHE = 2**64 - 1


class Header(typing.NamedTuple):
    """The facts of an archive's header."""
    version: int
    entry_count: int
    name_table_offset: int
    archive_size: int


class Entry(typing.NamedTuple):
    """One record of an archive. `name` is the stored bytes (levels
    separated by a backslash), `decoded_name` the same as text, decoded
    from the code page the archive was opened with. `packed_size` is 0 for
    an entry stored as is. `position` counts from 0 in record order;
    `number`, position + 1, is the one people see."""
    position: int
    number: int
    name: bytes
    decoded_name: str
    size: int
    packed_size: int
    offset: int

    @property
    def packed(self):
        return self.packed_size != 0


class Problem(typing.NamedTuple):
    """What verifying found wrong with one entry: the exception class of
    its kind (UnsafeName, Damaged or IOFailure) and the message."""
    entry: Entry
    kind: type
    message: str


class Verification(typing.NamedTuple):
    """What verifying came to; `ok` when nothing was found."""
    entries: int
    damaged: int
    unsafe: int
    problems: list

    @property
    def ok(self):
        return self.damaged == 0 and self.unsafe == 0


class Extraction(typing.NamedTuple):
    """What extracting came to, in entries (`unmatched_patterns` counts the
    patterns that picked none)."""
    written: int
    kept: int
    refused: int
    untried: int
    unmatched_patterns: int


def open(source, *, names=None, cache_size=None):  # noqa: A001 - the module's verb
    """Opens an archive: `source` is a path (str, bytes or os.PathLike),
    the archive's bytes in memory (bytes, bytearray, memoryview), or a
    binary file object that can seek (read at any offset, from several
    threads when extracting: the module takes turns at it, or reads it with
    os.pread when it has a file descriptor). A file object must stay open
    as long as the archive.

    `names` is the code page of stored names ("gbk", "cp1252", ...), as
    the command's --names; `cache_size` bounds the inflated bytes that
    readers at any offset keep (default 64 MiB; at least 1 MiB, with no
    upper limit), beside which they keep about 20 KiB for every 256 KiB of
    the packed entries read so far (their restart points). Use it in a
    `with` statement, or call close(). Raises InvalidArgument for a
    cache_size below 1 MiB, and NotFound, IOFailure, NotAnArchive or
    Damaged when the archive cannot be opened."""
    return Archive(source, names=names, cache_size=cache_size)


class Archive:
    """An open archive. It may be read from many threads at once."""

    def __init__(self, source, *, names=None, cache_size=None):
        self._handle = _native.ArchiveP()
        self._reader = None
        self._reader_lock = threading.Lock()
        self._memory = None
        # A size past what the library counts in means no limit, as the
        # largest it counts does.
        self._cache_size = None if cache_size is None else min(int(cache_size), _LARGEST_CACHE)
        # Set on the options of opening too, so that a size refused is
        # refused here rather than at the first read at an offset.
        with Job(names=names, cache_size=self._cache_size) as job:
            if isinstance(source, (bytes, bytearray, memoryview)):
                # Borrowed by the library until close: an immutable copy
                # (none for bytes) that this object holds.
                self._memory = source if isinstance(source, bytes) else bytes(source)
                call(_native.lib.btdx_archive_open_memory, self._memory, len(self._memory),
                     job.handle, ctypes.byref(self._handle))
            elif hasattr(source, "read") and hasattr(source, "seek"):
                self._open_file(source, job)
            else:
                path = encoded(os.fspath(source))
                call(_native.lib.btdx_archive_open, path, len(path), job.handle,
                     ctypes.byref(self._handle))
        self._count = ctypes.c_uint32()
        call(_native.lib.btdx_archive_entry_count, self._handle, ctypes.byref(self._count))
        self._count = self._count.value

    def _open_file(self, source, job):
        size = source.seek(0, io.SEEK_END)
        try:
            descriptor = source.fileno() if hasattr(os, "pread") else None
        except (OSError, ValueError, io.UnsupportedOperation):
            descriptor = None
        turns = threading.Lock()

        def piece(offset, size):
            if descriptor is not None:
                return os.pread(descriptor, size, offset)
            with turns:
                source.seek(offset)
                return source.read(size)

        def read_at(_user, offset, buffer, size, got):
            try:
                filled = 0
                while filled < size:
                    data = piece(offset + filled, size - filled)
                    if not data:
                        break
                    ctypes.memmove(buffer + filled, data, len(data))
                    filled += len(data)
                got[0] = filled
                return 0
            except Exception:  # the library reports the read as failed
                return 1
        self._memory = (source, _native.READ_AT_FN(read_at))  # alive as long as the archive
        call(_native.lib.btdx_archive_open_reader, size, self._memory[1], _native.RELEASE_FN(), None,
             job.handle, ctypes.byref(self._handle))

    # -- lifetime ---------------------------------------------------------

    def close(self):
        """Closes the archive; readers made from it stop working. Closing
        twice does nothing."""
        if self._reader is not None:
            _native.lib.btdx_reader_close(self._reader)
            self._reader = None
        if self._handle:
            _native.lib.btdx_archive_close(self._handle)
            self._handle = _native.ArchiveP()
        self._memory = None

    @property
    def closed(self):
        return not self._handle

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:  # pragma: no cover - interpreter shutting down
            pass

    def _open_handle(self):
        if not self._handle:
            raise ValueError("the archive is closed")
        return self._handle

    # -- entries ----------------------------------------------------------

    @property
    def header(self):
        """The header's facts, as a Header."""
        found = _native.Header()
        call(_native.lib.btdx_archive_header, self._open_handle(), ctypes.byref(found))
        return Header(found.version, found.entry_count, found.name_table_offset, found.archive_size)

    def __len__(self):
        return self._count

    def entry(self, position):
        """The entry at `position` (from 0; negative counts from the end)."""
        if position < 0:
            position += self._count
        if not 0 <= position < self._count:
            raise IndexError(f"no entry at position {position} of {self._count}")
        handle = self._open_handle()
        record = _native.EntryRecord()
        call(_native.lib.btdx_archive_entry, handle, position, ctypes.byref(record))
        return Entry(record.position, record.number, ctypes.string_at(record.name, record.name_length),
                     self._decoded_name(handle, position), record.size, record.packed_size,
                     record.offset)

    __getitem__ = entry

    def _decoded_name(self, handle, position):
        length = ctypes.c_size_t()
        capacity = 256
        while True:
            buffer = ctypes.create_string_buffer(capacity)
            call(_native.lib.btdx_archive_decoded_name, handle, position, buffer, capacity,
                 ctypes.byref(length))
            if length.value <= capacity:
                return buffer.raw[:length.value].decode("utf-8", "replace")
            capacity = length.value

    def __iter__(self):
        """The entries in record order."""
        for position in range(self._count):
            yield self.entry(position)

    def entries(self):
        """Every entry, in record order, as a list."""
        return list(self)

    def find(self, name):
        """The entry that extracting would write at path `name`, found as
        `btdx cat` finds it: the exact path, else without regard to ASCII
        case, '/' and '\\' alike; among several, the later record; a
        wildcard path that is no entry's picks the one entry it matches.
        Raises NotFound, UnsafeName or InvalidArgument (wildcards that pick
        several)."""
        if isinstance(name, Entry):
            return name
        asked = encoded(name)
        position = ctypes.c_uint32()
        call(_native.lib.btdx_archive_find, self._open_handle(), asked, len(asked),
             ctypes.byref(position))
        return self.entry(position.value)

    # -- bytes ------------------------------------------------------------

    def read(self, name):
        """The bytes of the entry at path `name` (or of an Entry), inflated
        when packed. Raises Damaged when they cannot be read through."""
        entry = self.find(name)
        fresh = _native.FreshBytes(entry.size)
        try:
            self.read_into(entry, fresh.address, entry.size)
        finally:
            fresh.settle()
        return fresh.value

    def read_into(self, name, buffer, size=None):
        """Reads the entry's bytes into `buffer` (a writable buffer such as
        a bytearray, or an address with `size`), which must hold them all;
        returns their count."""
        entry = self.find(name)
        if isinstance(buffer, int):
            address, capacity = buffer, size
        else:
            view = memoryview(buffer).cast("B")
            capacity = len(view)
            address = ctypes.addressof((ctypes.c_char * capacity).from_buffer(view)) if capacity else None
        length = ctypes.c_size_t()
        call(_native.lib.btdx_archive_read, self._open_handle(), entry.position, address, capacity,
             ctypes.byref(length))
        return length.value

    def _shared_reader(self):
        with self._reader_lock:
            if self._reader is None:
                reader = _native.ReaderP()
                with Job(cache_size=self._cache_size) as job:
                    call(_native.lib.btdx_reader_open, self._open_handle(), job.handle,
                         ctypes.byref(reader))
                self._reader = reader
            return self._reader

    def read_at(self, name, offset, buffer):
        """Fills `buffer` (writable) with the entry's bytes from `offset` on;
        returns their count, fewer only at the entry's end. Packed entries
        are inflated from the nearest restart point, never from their start
        each time."""
        entry = self.find(name)
        view = memoryview(buffer).cast("B")
        return self._read_at(entry.position, offset, view)

    def _read_at(self, position, offset, view):
        size = len(view)
        if size == 0:
            return 0
        address = ctypes.addressof((ctypes.c_char * size).from_buffer(view))
        got = ctypes.c_size_t()
        call(_native.lib.btdx_reader_read_at, self._shared_reader(), position, offset, address, size,
             ctypes.byref(got))
        return got.value

    def open_entry(self, name):
        """A read-only, seekable file object over one entry's bytes (see
        EntryFile); wrap it in io.BufferedReader for small reads."""
        return EntryFile(self, self.find(name))

    # -- whole jobs -------------------------------------------------------

    def verify(self, problem=None):
        """Checks the archive from end to end as `btdx verify` does and
        returns a Verification with every Problem found, in record order.

        `problem`, when given, is called with each Problem as it is found;
        a true result stops the check (Stopped is raised)."""
        found = []
        job = Job()
        with job:
            def told(_user, record, kind, message, length):
                record = record.contents
                entry = Entry(record.position, record.number,
                              ctypes.string_at(record.name, record.name_length),
                              self._decoded_name(self._handle, record.position), record.size,
                              record.packed_size, record.offset)
                report = Problem(entry, _errors.kind_of(kind),
                                 ctypes.string_at(message, length).decode("utf-8", "replace"))
                found.append(report)
                return problem(report) if problem is not None else False
            callback = _native.PROBLEM_FN(job.guarded(told))
            summary = _native.VerifySummary()
            job.run(_native.lib.btdx_archive_verify, self._open_handle(), callback, None,
                    ctypes.byref(summary))
        return Verification(summary.entries, summary.damaged, summary.unsafe, found)

    def extract(self, folder, patterns=(), *, keep=False, workers=0, strip_levels=0, progress=None,
                refused=None):
        """Writes the archive's files, or those that `patterns` pick (shell
        wildcards against whole stored names, ignoring ASCII case, '/' and
        '\\' alike), below `folder`, as `btdx extract` does: each file whole
        or not at all, nothing outside the folder or through a link.

        `keep` passes over entries whose path is taken; `workers` 0 means
        one per processor; `strip_levels` drops leading levels. `progress`
        is called with a Progress, `refused` with a Refusal for each entry
        not written; a true result from either stops the extraction
        (Stopped), and an exception raised in either stops it and is raised
        here. Returns an Extraction; raises NoSpace when the disk fills."""
        folder = encoded(os.fspath(folder))
        picked = TextArray(patterns)
        with Job(keep=keep, workers=workers, strip_levels=strip_levels, progress=progress,
                 refused=refused) as job:
            summary = _native.ExtractSummary()
            job.run(_native.lib.btdx_archive_extract, self._open_handle(), folder, len(folder),
                    picked.pointers, picked.lengths, picked.count, job.handle,
                    ctypes.byref(summary))
        return Extraction(summary.written, summary.kept, summary.refused, summary.untried,
                          summary.unmatched_patterns)


class EntryFile(io.RawIOBase):
    """One entry's bytes as a read-only, seekable raw file: read, readinto,
    readall, seek and tell work at any offset, packed entries included,
    through the archive's shared reader. The archive must stay open."""

    def __init__(self, archive, entry):
        super().__init__()
        self._archive = archive
        self.entry = entry
        self.name = entry.decoded_name
        self._offset = 0

    def readable(self):
        return True

    def seekable(self):
        return True

    def tell(self):
        self._checkClosed()
        return self._offset

    def seek(self, offset, whence=io.SEEK_SET):
        self._checkClosed()
        base = {io.SEEK_SET: 0, io.SEEK_CUR: self._offset, io.SEEK_END: self.entry.size}[whence]
        if base + offset < 0:
            raise ValueError(f"negative offset: {base + offset}")
        self._offset = base + offset
        return self._offset

    def readinto(self, buffer):
        self._checkClosed()
        view = memoryview(buffer).cast("B")
        got = self._archive._read_at(self.entry.position, self._offset, view)
        self._offset += got
        return got

    def readall(self):
        self._checkClosed()
        if self._offset == 0:
            # The whole entry through one streaming read, into its bytes.
            made = self._archive.read(self.entry)
            self._offset = len(made)
            return made
        left = max(self.entry.size - self._offset, 0)
        fresh = _native.FreshBytes(left)
        filled = 0
        try:
            view = (ctypes.c_char * left).from_address(fresh.address) if left else bytearray()
            while filled < left:
                got = self._archive._read_at(self.entry.position, self._offset,
                                             memoryview(view).cast("B")[filled:])
                if got == 0:
                    break
                filled += got
                self._offset += got
        finally:
            fresh.settle()
        return fresh.value if filled == left else fresh.value[:filled]
