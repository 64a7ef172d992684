"""Loads libbtdx and declares the C functions that the module calls.

The library is looked for, in this order: the path in the environment
variable BTDX_LIBRARY; a copy beside this package (as a package that ships
the library puts it); the system's loader (libbtdx.so.1, btdx.dll).
"""
import ctypes
import os
import sys

c_status = ctypes.c_int
c_size = ctypes.c_size_t
c_u32 = ctypes.c_uint32
c_u64 = ctypes.c_uint64
c_ptr = ctypes.c_void_p
c_char_ptr = ctypes.POINTER(ctypes.c_char)


class Error_(ctypes.Structure):
    """btdx_error: opaque."""


class Archive_(ctypes.Structure):
    """btdx_archive: opaque."""


class Options_(ctypes.Structure):
    """btdx_options: opaque."""


class Reader_(ctypes.Structure):
    """btdx_reader: opaque."""


class Writer_(ctypes.Structure):
    """btdx_writer: opaque."""


ErrorP = ctypes.POINTER(Error_)
ArchiveP = ctypes.POINTER(Archive_)
OptionsP = ctypes.POINTER(Options_)
ReaderP = ctypes.POINTER(Reader_)
WriterP = ctypes.POINTER(Writer_)


class Header(ctypes.Structure):
    _fields_ = [("version", c_u32), ("entry_count", c_u32),
                ("name_table_offset", c_u64), ("archive_size", c_u64)]


class EntryRecord(ctypes.Structure):
    _fields_ = [("position", c_u32), ("number", c_u32), ("name", c_char_ptr),
                ("name_length", c_size), ("offset", c_u64), ("size", c_u32),
                ("packed_size", c_u32)]


class VerifySummary(ctypes.Structure):
    _fields_ = [("entries", c_u32), ("damaged", c_u32), ("unsafe", c_u32)]


class ExtractSummary(ctypes.Structure):
    _fields_ = [("written", c_u32), ("kept", c_u32), ("refused", c_u32),
                ("untried", c_u32), ("unmatched_patterns", c_u32)]


class WriteSummary(ctypes.Structure):
    _fields_ = [("entries", c_u64), ("bytes_in", c_u64), ("archive_size", c_u64),
                ("refused", c_u64)]


PROGRESS_FN = ctypes.CFUNCTYPE(ctypes.c_int, c_ptr, c_u64, c_u64, c_u64, c_u64)
REFUSED_FN = ctypes.CFUNCTYPE(ctypes.c_int, c_ptr, c_char_ptr, c_size, c_status,
                              c_char_ptr, c_size)
PROBLEM_FN = ctypes.CFUNCTYPE(ctypes.c_int, c_ptr, ctypes.POINTER(EntryRecord), c_status,
                              c_char_ptr, c_size)
WRITE_AT_FN = ctypes.CFUNCTYPE(ctypes.c_int, c_ptr, c_u64, c_ptr, c_size)
READ_AT_FN = ctypes.CFUNCTYPE(ctypes.c_int, c_ptr, c_u64, c_ptr, c_size,
                              ctypes.POINTER(c_size))
RELEASE_FN = ctypes.CFUNCTYPE(None, c_ptr)

_E = ctypes.POINTER(ErrorP)
_STRINGS = ctypes.POINTER(c_ptr)
_LENGTHS = ctypes.POINTER(c_size)

# name: (result, arguments); every status-returning function ends with
# btdx_error** error.
_PROTOTYPES = {
    "btdx_version": (ctypes.c_char_p, [ctypes.POINTER(ctypes.c_int)] * 3),
    "btdx_status_name": (ctypes.c_char_p, [c_status]),
    "btdx_error_code": (c_status, [ErrorP]),
    "btdx_error_message": (c_ptr, [ErrorP, ctypes.POINTER(c_size)]),
    "btdx_error_free": (None, [ErrorP]),
    "btdx_options_new": (c_status, [ctypes.POINTER(OptionsP), _E]),
    "btdx_options_free": (None, [OptionsP]),
    "btdx_options_set_names": (c_status, [OptionsP, c_ptr, c_size, _E]),
    "btdx_options_set_keep": (c_status, [OptionsP, ctypes.c_int, _E]),
    "btdx_options_set_workers": (c_status, [OptionsP, ctypes.c_uint, _E]),
    "btdx_options_set_strip_levels": (c_status, [OptionsP, ctypes.c_uint, _E]),
    "btdx_options_set_level": (c_status, [OptionsP, ctypes.c_int, _E]),
    "btdx_options_set_store": (c_status, [OptionsP, ctypes.c_int, _E]),
    "btdx_options_add_exclude": (c_status, [OptionsP, c_ptr, c_size, _E]),
    "btdx_options_add_store_matching": (c_status, [OptionsP, c_ptr, c_size, _E]),
    "btdx_options_set_cache_size": (c_status, [OptionsP, c_u64, _E]),
    "btdx_options_set_progress": (c_status, [OptionsP, PROGRESS_FN, c_ptr, _E]),
    "btdx_options_set_refused": (c_status, [OptionsP, REFUSED_FN, c_ptr, _E]),
    "btdx_archive_open": (c_status, [c_ptr, c_size, OptionsP, ctypes.POINTER(ArchiveP), _E]),
    "btdx_archive_open_memory": (c_status, [c_ptr, c_size, OptionsP, ctypes.POINTER(ArchiveP), _E]),
    "btdx_archive_open_reader": (c_status, [c_u64, READ_AT_FN, RELEASE_FN, c_ptr, OptionsP,
                                            ctypes.POINTER(ArchiveP), _E]),
    "btdx_archive_close": (None, [ArchiveP]),
    "btdx_archive_header": (c_status, [ArchiveP, ctypes.POINTER(Header), _E]),
    "btdx_archive_entry_count": (c_status, [ArchiveP, ctypes.POINTER(c_u32), _E]),
    "btdx_archive_entry": (c_status, [ArchiveP, c_u32, ctypes.POINTER(EntryRecord), _E]),
    "btdx_archive_decoded_name": (c_status, [ArchiveP, c_u32, c_ptr, c_size,
                                             ctypes.POINTER(c_size), _E]),
    "btdx_archive_find": (c_status, [ArchiveP, c_ptr, c_size, ctypes.POINTER(c_u32), _E]),
    "btdx_archive_read": (c_status, [ArchiveP, c_u32, c_ptr, c_size, ctypes.POINTER(c_size), _E]),
    "btdx_reader_open": (c_status, [ArchiveP, OptionsP, ctypes.POINTER(ReaderP), _E]),
    "btdx_reader_read_at": (c_status, [ReaderP, c_u32, c_u64, c_ptr, c_size,
                                       ctypes.POINTER(c_size), _E]),
    "btdx_reader_close": (None, [ReaderP]),
    "btdx_archive_verify": (c_status, [ArchiveP, PROBLEM_FN, c_ptr,
                                       ctypes.POINTER(VerifySummary), _E]),
    "btdx_archive_extract": (c_status, [ArchiveP, c_ptr, c_size, _STRINGS, _LENGTHS, c_size,
                                        OptionsP, ctypes.POINTER(ExtractSummary), _E]),
    "btdx_create": (c_status, [c_ptr, c_size, c_ptr, c_size, _STRINGS, _LENGTHS, c_size,
                               OptionsP, ctypes.POINTER(WriteSummary), _E]),
    "btdx_update": (c_status, [c_ptr, c_size, c_ptr, c_size, _STRINGS, _LENGTHS, c_size,
                               OptionsP, ctypes.POINTER(WriteSummary), _E]),
    "btdx_delete": (c_status, [c_ptr, c_size, _STRINGS, _LENGTHS, c_size,
                               OptionsP, ctypes.POINTER(WriteSummary), _E]),
    "btdx_writer_new": (c_status, [ArchiveP, OptionsP, ctypes.POINTER(WriterP), _E]),
    "btdx_writer_add_memory": (c_status, [WriterP, c_ptr, c_size, c_ptr, c_size, _E]),
    "btdx_writer_remove": (c_status, [WriterP, _STRINGS, _LENGTHS, c_size, _E]),
    "btdx_writer_finish": (c_status, [WriterP, c_ptr, c_size, ctypes.POINTER(WriteSummary), _E]),
    "btdx_writer_finish_to": (c_status, [WriterP, WRITE_AT_FN, c_ptr,
                                         ctypes.POINTER(WriteSummary), _E]),
    "btdx_writer_free": (None, [WriterP]),
}


def _candidates():
    named = os.environ.get("BTDX_LIBRARY")
    if named:
        yield named
        return
    here = os.path.dirname(os.path.abspath(__file__))
    file_names = ["btdx.dll"] if sys.platform == "win32" else ["libbtdx.so.1", "libbtdx.so"]
    for file_name in file_names:
        beside = os.path.join(here, file_name)
        if os.path.exists(beside):
            yield beside
    import ctypes.util  # only here: it costs the module's import half its time
    found = ctypes.util.find_library("btdx")
    if found:
        yield found
    yield file_names[0]


def _load():
    tried = []
    for candidate in _candidates():
        try:
            return ctypes.CDLL(candidate)
        except OSError as why:
            tried.append(f"{candidate}: {why}")
    raise ImportError("libbtdx cannot be loaded (set BTDX_LIBRARY to its path); tried "
                      + "; ".join(tried))


lib = _load()
for _name, (_result, _arguments) in _PROTOTYPES.items():
    _function = getattr(lib, _name)
    _function.restype = _result
    _function.argtypes = _arguments

# Bytes objects made at their final size and filled in place by the
# library, so that a whole entry is never copied on its way to the caller.
_new_bytes = ctypes.pythonapi.PyBytes_FromStringAndSize
_new_bytes.restype = ctypes.py_object
_new_bytes.argtypes = [c_ptr, ctypes.c_ssize_t]
_bytes_address = ctypes.pythonapi.PyBytes_AsString
_bytes_address.restype = c_ptr
_bytes_address.argtypes = [ctypes.py_object]


def unfilled_bytes(size):
    """A new bytes object of `size` bytes and the address of its bytes.

    REQUIRES: nothing else sees the object before it is filled."""
    made = _new_bytes(None, size)
    return made, _bytes_address(made)


# Linux maps a fresh buffer's pages as they are first written, which costs
# a large read a third of its time when it happens on the reading thread.
# A helper thread has the system map them ahead (MADV_POPULATE_WRITE, which
# never changes their bytes), from the start on: it maps a piece several
# times faster than the library inflates into it, so that after the first
# piece the reader finds every page mapped. (Mapping from the end backwards
# left the reader to map the first fifth itself, where the two met.)
_POPULATE_WRITE = 23
_PAGE = 4096
_POPULATE_PIECE = 1 << 20
_POPULATE_FROM = 32 << 20
_madvise = None
if sys.platform.startswith("linux"):
    try:
        _madvise = ctypes.CDLL(None, use_errno=True).madvise
        _madvise.argtypes = [c_ptr, c_size, ctypes.c_int]
        _madvise.restype = ctypes.c_int
    except (OSError, AttributeError):
        _madvise = None


class FreshBytes:
    """A new bytes object of `size` bytes for the library to fill at
    `address`; call settle() once the library is done, before `value` is
    handed on or dropped."""

    def __init__(self, size):
        self.value, self.address = unfilled_bytes(size)
        self._helper = None
        if _madvise is not None and size >= _POPULATE_FROM:
            import threading
            self._helper = threading.Thread(target=self._populate, args=(self.address, size),
                                            daemon=True)
            self._helper.start()

    @staticmethod
    def _populate(address, size):
        low = -(-address // _PAGE) * _PAGE
        high = (address + size) // _PAGE * _PAGE
        while low < high:
            end = min(high, low + _POPULATE_PIECE)
            if _madvise(low, end - low, _POPULATE_WRITE) != 0:
                return  # an older system: the reader maps the pages itself
            low = end

    def settle(self):
        if self._helper is not None:
            self._helper.join()
            self._helper = None
