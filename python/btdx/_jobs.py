"""The settings of one job as a btdx_options handle, and the caller's
Python callbacks as C callbacks."""
import ctypes
from collections import namedtuple

from . import _errors
from . import _native


class Progress(namedtuple("Progress", "entries_done entries_total bytes_done bytes_total")):
    """How far a job has come."""
    __slots__ = ()


class Refusal(namedtuple("Refusal", "name kind reason")):
    """An entry (or a file, when writing) that a job refused: its stored
    name or path as bytes, the exception class of why, and the reason."""
    __slots__ = ()


class Job:
    """The options handle of one call and the callbacks it holds.

    A callback that returns a true value asks the job to stop (the call
    then raises Stopped). One that raises stops the job too, and its
    exception is raised again from the call, once the library has returned.
    Use as a context manager around one library call, then call `check`.
    """

    def __init__(self, *, names=None, keep=None, workers=None, strip_levels=None, level=None,
                 store=None, exclude=(), store_matching=(), cache_size=None, progress=None,
                 refused=None):
        self._pending = None
        self._keep_alive = []
        self.handle = _native.OptionsP()
        _errors.call(_native.lib.btdx_options_new, ctypes.byref(self.handle))
        try:
            self._set(names, keep, workers, strip_levels, level, store, exclude, store_matching,
                      cache_size, progress, refused)
        except BaseException:
            self.close()
            raise

    def _set(self, names, keep, workers, strip_levels, level, store, exclude, store_matching,
             cache_size, progress, refused):
        lib = self.lib = _native.lib
        handle = self.handle
        if names is not None:
            encoded = names.encode("ascii")
            _errors.call(lib.btdx_options_set_names, handle, encoded, len(encoded))
        if keep is not None:
            _errors.call(lib.btdx_options_set_keep, handle, 1 if keep else 0)
        if workers is not None:
            _errors.call(lib.btdx_options_set_workers, handle, _unsigned(workers, "workers"))
        if strip_levels is not None:
            _errors.call(lib.btdx_options_set_strip_levels, handle,
                         _unsigned(strip_levels, "strip_levels"))
        if level is not None:
            _errors.call(lib.btdx_options_set_level, handle, int(level))
        if store is not None:
            _errors.call(lib.btdx_options_set_store, handle, 1 if store else 0)
        for pattern in _texts(exclude):
            _errors.call(lib.btdx_options_add_exclude, handle, pattern, len(pattern))
        for pattern in _texts(store_matching):
            _errors.call(lib.btdx_options_add_store_matching, handle, pattern, len(pattern))
        if cache_size is not None:
            _errors.call(lib.btdx_options_set_cache_size, handle, _unsigned(cache_size, "cache_size"))
        if progress is not None:
            told = self.guarded(lambda _user, *counts: progress(Progress(*counts)))
            self._keep_alive.append(_native.PROGRESS_FN(told))
            _errors.call(lib.btdx_options_set_progress, handle, self._keep_alive[-1], None)
        if refused is not None:
            def refusal(_user, name, name_length, kind, reason, reason_length):
                return refused(Refusal(ctypes.string_at(name, name_length), _errors.kind_of(kind),
                                       ctypes.string_at(reason, reason_length)
                                       .decode("utf-8", "replace")))
            self._keep_alive.append(_native.REFUSED_FN(self.guarded(refusal)))
            _errors.call(lib.btdx_options_set_refused, handle, self._keep_alive[-1], None)

    def guarded(self, function):
        """`function` as the body of a C callback: its true result, or any
        exception it raises (kept for `check`), asks the job to stop."""
        def body(*arguments):
            if self._pending is not None:
                return 1
            try:
                return 1 if function(*arguments) else 0
            except BaseException as raised:  # re-raised by check(), KeyboardInterrupt too
                self._pending = raised
                return 1
        return body

    def run(self, function, *arguments):
        """Calls a libbtdx function; a callback's exception wins over the
        library's Stopped."""
        try:
            _errors.call(function, *arguments)
        except _errors.Error:
            self.check()
            raise
        self.check()

    def check(self):
        if self._pending is not None:
            raised, self._pending = self._pending, None
            raise raised

    def close(self):
        if self.handle:
            _native.lib.btdx_options_free(self.handle)
            self.handle = _native.OptionsP()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def _unsigned(value, what):
    value = int(value)
    if value < 0:
        raise _errors.InvalidArgument(f"{what} cannot be negative: {value}",
                                      _errors.InvalidArgument.code)
    return value


def encoded(text):
    """A name, path or pattern as the library takes it: str as UTF-8 (or
    os.fsencode for paths), bytes as they are."""
    if isinstance(text, bytes):
        return text
    if isinstance(text, str):
        return text.encode("utf-8", "surrogateescape")
    import os
    return os.fsencode(text)


def _texts(items):
    if isinstance(items, (str, bytes)):
        items = [items]
    return [encoded(item) for item in items]


class TextArray:
    """A list of names as the pointer, lengths and count that the library
    takes."""

    def __init__(self, items):
        self.items = _texts(items)
        count = len(self.items)
        self.pointers = (ctypes.c_void_p * max(count, 1))(
            *[ctypes.cast(ctypes.c_char_p(item), ctypes.c_void_p) for item in self.items])
        self.lengths = (ctypes.c_size_t * max(count, 1))(*[len(item) for item in self.items])
        self.count = count
