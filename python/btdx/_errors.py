"""The exceptions of the module, one per kind of failure that the library
names, and the one function that turns a failed call into one."""
import ctypes
import errno

from . import _native


class Error(Exception):
    """A call into libbtdx failed. `code` is the library's status number,
    `message` what it said."""

    code = None

    def __init__(self, message, code=None):
        super().__init__(message)
        self.message = message
        if code is not None:
            self.code = code


class IOFailure(Error, OSError):
    """The system refused to read or write."""


class NoSpace(Error, OSError):
    """The disk, or the user's quota, is full."""


class NotFound(Error, LookupError):
    """Nothing at the path, or no entry of the name."""


class PathNotFound(NotFound, FileNotFoundError):
    """Nothing stands at the path of an archive to open: also the
    FileNotFoundError that Python's own open() raises for it."""

    def __init__(self, message, code=None):
        super().__init__(message, code)
        self.errno = errno.ENOENT
        self.strerror = message


class Exists(Error):
    """Something stands at the name and was to be kept."""


class NotAFolder(Error):
    """A level on the way is not a folder."""


class LinkInTheWay(Error):
    """A level on the way is a link, which is never followed."""


class NotAnArchive(Error):
    """The bytes are no general-files BTDX archive."""


class Damaged(Error):
    """The archive contradicts itself: an entry's bytes cannot be read through."""


class UnsafeName(Error):
    """A stored name that cannot be written safely."""


class Refused(Error):
    """Refused by the caller's choice, or files that could not be stored."""


class Stopped(Error):
    """A callback asked the job to stop."""


class NoMemory(Error, MemoryError):
    """An allocation failed."""


class InvalidArgument(Error, ValueError):
    """An argument out of range: an empty path, a buffer too small, ..."""


class Unsupported(Error):
    """Not available on this system or in this build of the library."""


# In the order of the library's status codes, from 1: the one list that
# ties a code to its exception.
_BY_CODE = (IOFailure, NoSpace, NotFound, Exists, NotAFolder, LinkInTheWay, NotAnArchive,
            Damaged, UnsafeName, Refused, Stopped, NoMemory, InvalidArgument, Unsupported)
for _code, _kind in enumerate(_BY_CODE, start=1):
    _kind.code = _code


def kind_of(code):
    """The exception class of a status code (Error for one this module does
    not know)."""
    if 1 <= code <= len(_BY_CODE):
        return _BY_CODE[code - 1]
    return Error


# The calls whose "not found" is about the path they were given, not an
# entry of an archive.
_OPENING_PATHS = frozenset({"btdx_archive_open"})


def error_of(code, message, function=None):
    kind = kind_of(code)
    if kind is NotFound and getattr(function, "__name__", None) in _OPENING_PATHS:
        kind = PathNotFound
    return kind(message, code)


def call(function, *arguments):
    """Calls a libbtdx function whose last parameter is `btdx_error**`, and
    raises the error of its kind when it fails."""
    error = _native.ErrorP()
    status = function(*arguments, ctypes.byref(error))
    if status == 0:
        return
    if error:
        length = ctypes.c_size_t()
        text = _native.lib.btdx_error_message(error, ctypes.byref(length))
        message = ctypes.string_at(text, length.value).decode("utf-8", "replace")
        code = _native.lib.btdx_error_code(error)
        _native.lib.btdx_error_free(error)
    else:
        code = status
        message = _native.lib.btdx_status_name(status).decode("ascii", "replace")
    raise error_of(code, message, function)
