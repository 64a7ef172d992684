"""Reading and writing BTDX archives of the general-files kind, through
libbtdx.

    import btdx

    with btdx.open("data.arc") as archive:
        for entry in archive:
            print(entry.number, entry.decoded_name, entry.size)
        text = archive.read("docs/guide.txt")
        with archive.open_entry("big.bin") as part:
            part.seek(1 << 20)
            piece = part.read(4096)
        print(archive.verify().ok)
        archive.extract("out", ["*.txt"], keep=True)

    btdx.create("new.arc", folder="tree")
    btdx.create("mem.arc", files={"readme.txt": b"hello"})

Every failure raises a subclass of btdx.Error named for its kind
(NotFound, Damaged, UnsafeName, ...), with the library's message.
Callbacks (progress, refused, problem) stop the job when they return a
true value (Stopped is raised) or raise (their exception is raised again).
An open archive may be read from many threads at once.

The library is loaded from BTDX_LIBRARY when set, else from beside this
package, else through the system's loader (libbtdx.so.1).
"""
from ._errors import (Error, IOFailure, NoSpace, NotFound, PathNotFound, Exists, NotAFolder,
                      LinkInTheWay, NotAnArchive, Damaged, UnsafeName, Refused, Stopped, NoMemory,
                      InvalidArgument, Unsupported)
from ._jobs import Progress, Refusal
from ._archive import (open, Archive, Entry, EntryFile, Header, Problem, Verification,
                       Extraction)
from ._writing import Writer, Written, create, update, delete
from . import _native


def library_version():
    """libbtdx's version as "MAJOR.MINOR.PATCH"."""
    return _native.lib.btdx_version(None, None, None).decode("ascii")


__all__ = [
    "Error", "IOFailure", "NoSpace", "NotFound", "PathNotFound", "Exists", "NotAFolder",
    "LinkInTheWay", "NotAnArchive", "Damaged", "UnsafeName", "Refused", "Stopped", "NoMemory",
    "InvalidArgument", "Unsupported", "Progress", "Refusal", "open", "Archive", "Entry",
    "EntryFile", "Header", "Problem", "Verification", "Extraction", "Writer", "Written",
    "create", "update", "delete", "library_version",
]
