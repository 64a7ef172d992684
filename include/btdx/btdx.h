/* btdx: reading and writing BTDX archives of the general-files kind.
 *
 * The one binary interface of libbtdx, in C99, for every language that can
 * call C.
 *
 * Conventions, once for the whole header:
 *
 * - Handles are opaque pointers: btdx_archive (an open archive),
 *   btdx_reader (reads at any offset of an archive's entries),
 *   btdx_options (the settings of a job), btdx_writer (an archive being
 *   written) and btdx_error (why a call failed). Each is made by one
 *   function and freed by one (btdx_archive_close, btdx_reader_close,
 *   btdx_options_free, btdx_writer_free, btdx_error_free); freeing NULL
 *   does nothing.
 *
 * - Every function that can fail returns a btdx_status: BTDX_OK (0), or the
 *   kind of failure. Its last parameter, `btdx_error** error`, may be NULL;
 *   otherwise, on failure, *error receives a new error object holding the
 *   kind and a message a person can read, which the caller frees with
 *   btdx_error_free. On success *error is left alone. Output parameters are
 *   written only on success, unless said otherwise.
 *
 * - Names, paths and bytes are passed as a pointer and a length; nothing
 *   needs a terminating NUL, and a length of 0 with a NULL pointer is an
 *   empty name. Paths are UTF-8 on every system. Stored names are the bytes
 *   the archive holds, levels separated by '\\'.
 *
 * - Memory that the library hands out (an entry's name, an error's message)
 *   belongs to the library and lives as long as the handle it came from,
 *   unless said otherwise. Memory that the caller hands in stays the
 *   caller's: the library copies what it keeps, except where a function
 *   says "borrowed", where the bytes must stay valid and unchanged for the
 *   time it says.
 *
 * - Callbacks are a function pointer and a `void* user` handed back to
 *   them untouched. A callback that returns non-zero asks to stop: the job
 *   stops as soon as it can, leaves nothing half written, and returns
 *   BTDX_ERR_STOPPED. Callbacks must not call back into the handle that
 *   called them, except to read from an archive.
 *
 * - Entries are named by their position, counted from 0 in record order,
 *   below the count that btdx_archive_entry_count gives; people see the
 *   number, position + 1.
 *
 * Threads:
 *
 * - An open archive, and a reader made from it, may be read from many
 *   threads at once: every function that takes a `const btdx_archive*` or a
 *   btdx_reader*, except closing it, is safe to call concurrently. Close a
 *   reader before the archive it reads, and close either only when no
 *   other thread uses it.
 * - Options, writers and errors belong to one thread at a time.
 * - A caller's reader (btdx_archive_open_reader) is called from every
 *   thread that reads the archive, and by extraction's workers: its
 *   read_at must then be safe to call from several threads at once.
 * - Callbacks given to a job are called on the thread that runs the job.
 */
#ifndef BTDX_BTDX_H
#define BTDX_BTDX_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(BTDX_BUILDING_SHARED)
#    define BTDX_EXPORT __declspec(dllexport)
#  elif defined(BTDX_SHARED)
#    define BTDX_EXPORT __declspec(dllimport)
#  else
#    define BTDX_EXPORT
#  endif
#elif defined(__GNUC__)
#  define BTDX_EXPORT __attribute__((visibility("default")))
#else
#  define BTDX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------
 * Version and errors
 * ------------------------------------------------------------------- */

#define BTDX_VERSION_MAJOR 1

/* The library's version as "MAJOR.MINOR.PATCH"; each part, when the
 * pointer is not NULL. The text is static. */
BTDX_EXPORT const char* btdx_version(int* major, int* minor, int* patch);

/* What went wrong, by kind. The values are fixed for good. */
typedef enum btdx_status {
  BTDX_OK = 0,
  BTDX_ERR_IO = 1,                /* the system refused to read or write */
  BTDX_ERR_NO_SPACE = 2,          /* the disk, or the user's quota, is full */
  BTDX_ERR_NOT_FOUND = 3,         /* nothing at the path, or no entry of the name */
  BTDX_ERR_EXISTS = 4,            /* something stands at the name and was to be kept */
  BTDX_ERR_NOT_A_FOLDER = 5,      /* a level on the way is not a folder */
  BTDX_ERR_LINK_IN_THE_WAY = 6,   /* a level on the way is a link, never followed */
  BTDX_ERR_NOT_AN_ARCHIVE = 7,    /* the bytes are no general-files BTDX archive */
  BTDX_ERR_DAMAGED = 8,           /* the archive contradicts itself */
  BTDX_ERR_UNSAFE_NAME = 9,       /* a stored name that cannot be written safely */
  BTDX_ERR_REFUSED = 10,          /* refused by the caller's choice */
  BTDX_ERR_STOPPED = 11,          /* a callback asked to stop */
  BTDX_ERR_NO_MEMORY = 12,        /* an allocation failed */
  BTDX_ERR_INVALID_ARGUMENT = 13, /* a NULL handle, a length out of range, ... */
  BTDX_ERR_UNSUPPORTED = 14       /* not available on this system or in this build */
} btdx_status;

/* A short lower-case name of the kind ("damaged"); static text. */
BTDX_EXPORT const char* btdx_status_name(btdx_status status);

typedef struct btdx_error btdx_error;

BTDX_EXPORT btdx_status btdx_error_code(const btdx_error* error);
/* The message, NUL-terminated; its length in *length when not NULL. Lives
 * as long as the error. */
BTDX_EXPORT const char* btdx_error_message(const btdx_error* error, size_t* length);
BTDX_EXPORT void btdx_error_free(btdx_error* error);

/* ---------------------------------------------------------------------
 * Options: the settings of a job, each with the default of the commands
 * ------------------------------------------------------------------- */

typedef struct btdx_options btdx_options;

/* A NULL `const btdx_options*` anywhere below means the defaults. */
BTDX_EXPORT btdx_status btdx_options_new(btdx_options** options, btdx_error** error);
BTDX_EXPORT void btdx_options_free(btdx_options* options);

/* The code page of stored names ("gbk", "cp1252", ...; case does not
 * matter), as --names: opening decodes names from it, and writing encodes
 * names into it. Empty (the default): names are the stored bytes when
 * reading, the system's code page when writing. BTDX_ERR_INVALID_ARGUMENT,
 * with the known encodings in the message, for an unknown one. */
BTDX_EXPORT btdx_status btdx_options_set_names(btdx_options* options, const char* encoding, size_t length,
                                               btdx_error** error);
/* Extraction: keep what stands at a path already and pass over its entry
 * (default 0). */
BTDX_EXPORT btdx_status btdx_options_set_keep(btdx_options* options, int keep, btdx_error** error);
/* Extraction and writing: how many workers, at least 1; 0 (the default):
 * one per processor. */
BTDX_EXPORT btdx_status btdx_options_set_workers(btdx_options* options, unsigned workers, btdx_error** error);
/* Extraction: leading levels dropped from each name (default 0). */
BTDX_EXPORT btdx_status btdx_options_set_strip_levels(btdx_options* options, unsigned levels,
                                                      btdx_error** error);
/* Writing: zlib's level, 0 to 9 (default 6). */
BTDX_EXPORT btdx_status btdx_options_set_level(btdx_options* options, int level, btdx_error** error);
/* Writing: every entry stored as is (default 0). */
BTDX_EXPORT btdx_status btdx_options_set_store(btdx_options* options, int store, btdx_error** error);
/* Writing from a folder: paths left out, and files kept as they are, by
 * shell wildcard, as --exclude and --store-matching; each call adds one. */
BTDX_EXPORT btdx_status btdx_options_add_exclude(btdx_options* options, const char* pattern, size_t length,
                                                 btdx_error** error);
BTDX_EXPORT btdx_status btdx_options_add_store_matching(btdx_options* options, const char* pattern,
                                                        size_t length, btdx_error** error);
/* Readers: the inflated bytes kept at most, in bytes (default 64 MiB).
 * BTDX_ERR_INVALID_ARGUMENT for less than 1 MiB, the least that holds the
 * pieces one read spans; there is no upper limit: a cache larger than the
 * entries read keeps every piece inflated. */
BTDX_EXPORT btdx_status btdx_options_set_cache_size(btdx_options* options, uint64_t bytes, btdx_error** error);

/* Told of a job's progress, often (at least every tenth of a second while
 * work goes on); non-zero stops the job. */
typedef int (*btdx_progress_fn)(void* user, uint64_t entries_done, uint64_t entries_total,
                                uint64_t bytes_done, uint64_t bytes_total);
/* Told of each entry or file that a job refused, and why: `name` is the
 * stored name (extraction) or the path below the folder (writing); `kind`
 * is BTDX_ERR_DAMAGED for an entry whose bytes are damaged, else
 * BTDX_ERR_REFUSED. The job goes on unless it returns non-zero. */
typedef int (*btdx_refused_fn)(void* user, const char* name, size_t name_length, btdx_status kind,
                               const char* reason, size_t reason_length);
BTDX_EXPORT btdx_status btdx_options_set_progress(btdx_options* options, btdx_progress_fn progress, void* user,
                                                  btdx_error** error);
BTDX_EXPORT btdx_status btdx_options_set_refused(btdx_options* options, btdx_refused_fn refused, void* user,
                                                 btdx_error** error);

/* ---------------------------------------------------------------------
 * Opening an archive
 * ------------------------------------------------------------------- */

typedef struct btdx_archive btdx_archive;

/* Opens the archive at `path`; BTDX_ERR_IO or BTDX_ERR_NOT_FOUND when it
 * cannot be opened, BTDX_ERR_NOT_AN_ARCHIVE, BTDX_ERR_DAMAGED when its
 * records or name table contradict it. Reads `options`' names. */
BTDX_EXPORT btdx_status btdx_archive_open(const char* path, size_t path_length, const btdx_options* options,
                                          btdx_archive** archive, btdx_error** error);
/* The same from `size` bytes in memory, borrowed until the archive is
 * closed. */
BTDX_EXPORT btdx_status btdx_archive_open_memory(const void* data, size_t size, const btdx_options* options,
                                                 btdx_archive** archive, btdx_error** error);

/* The caller's reader: fills `buffer` with up to `size` bytes at `offset`,
 * puts their count in *got (fewer than asked only at the end of the
 * bytes, 0 at or past it) and returns 0; non-zero when the read failed. */
typedef int (*btdx_read_at_fn)(void* user, uint64_t offset, void* buffer, size_t size, size_t* got);
/* Called once, when the library no longer needs the reader. */
typedef void (*btdx_release_fn)(void* user);

/* The same from the caller's reader of `size` bytes. `release`, which may
 * be NULL, is called when the archive is closed, and also when opening
 * fails. */
BTDX_EXPORT btdx_status btdx_archive_open_reader(uint64_t size, btdx_read_at_fn read_at, btdx_release_fn release,
                                                 void* user, const btdx_options* options,
                                                 btdx_archive** archive, btdx_error** error);
BTDX_EXPORT void btdx_archive_close(btdx_archive* archive);

/* ---------------------------------------------------------------------
 * Header facts and entries
 * ------------------------------------------------------------------- */

typedef struct btdx_header {
  uint32_t version;           /* bytes 4 to 7 of the header */
  uint32_t entry_count;
  uint64_t name_table_offset; /* where the header says the name table begins */
  uint64_t archive_size;      /* the archive's bytes */
} btdx_header;

BTDX_EXPORT btdx_status btdx_archive_header(const btdx_archive* archive, btdx_header* header, btdx_error** error);
BTDX_EXPORT btdx_status btdx_archive_entry_count(const btdx_archive* archive, uint32_t* count,
                                                 btdx_error** error);

typedef struct btdx_entry {
  uint32_t position;    /* from 0, in record order */
  uint32_t number;      /* position + 1, as people see it */
  const char* name;     /* the stored bytes, levels separated by '\\'; lives as long as the archive */
  size_t name_length;
  uint64_t offset;      /* of the entry's data in the archive */
  uint32_t size;        /* once unpacked */
  uint32_t packed_size; /* 0: stored as is; else the length of its zlib stream */
} btdx_entry;

BTDX_EXPORT btdx_status btdx_archive_entry(const btdx_archive* archive, uint32_t position, btdx_entry* entry,
                                           btdx_error** error);
/* The entry's name as UTF-8, decoded from the code page that the options
 * of opening named (the stored bytes when none), levels as stored: up to
 * `capacity` bytes into `buffer` (which may be NULL when `capacity` is 0),
 * and the whole name's length in *length, as snprintf does without the NUL:
 * call again with a larger buffer when *length > capacity. */
BTDX_EXPORT btdx_status btdx_archive_decoded_name(const btdx_archive* archive, uint32_t position, char* buffer,
                                                  size_t capacity, size_t* length, btdx_error** error);

/* Hands `each` every entry in record order; non-zero stops the walk. */
typedef int (*btdx_entry_fn)(void* user, const btdx_entry* entry);
BTDX_EXPORT btdx_status btdx_archive_walk(const btdx_archive* archive, btdx_entry_fn each, void* user,
                                          btdx_error** error);

/* The entry that extracting would write at `path` (as `btdx cat` finds
 * it): the exact path, else without regard to ASCII case, '/' and '\\'
 * alike; among several, the later record; a path with wildcards that is no
 * entry's picks the one entry it matches. BTDX_ERR_NOT_FOUND for none (the
 * message says when the path is a folder of entries),
 * BTDX_ERR_UNSAFE_NAME when the owning entry cannot be written at its
 * path, BTDX_ERR_INVALID_ARGUMENT when wildcards pick several. */
BTDX_EXPORT btdx_status btdx_archive_find(const btdx_archive* archive, const char* path, size_t path_length,
                                          uint32_t* position, btdx_error** error);

/* ---------------------------------------------------------------------
 * Reading entries
 * ------------------------------------------------------------------- */

/* The entry's bytes, inflated when packed, into `buffer`, which holds
 * `capacity` bytes: BTDX_ERR_INVALID_ARGUMENT, nothing read, when the
 * entry's size is larger. The count in *length. BTDX_ERR_DAMAGED when the
 * bytes cannot be read through (the buffer may then hold part of them). */
BTDX_EXPORT btdx_status btdx_archive_read(const btdx_archive* archive, uint32_t position, void* buffer,
                                          size_t capacity, size_t* length, btdx_error** error);

/* Hands `write` the entry's bytes in order, in bounded pieces valid while
 * it runs; non-zero stops the reading. */
typedef int (*btdx_write_fn)(void* user, const void* bytes, size_t size);
BTDX_EXPORT btdx_status btdx_archive_read_each(const btdx_archive* archive, uint32_t position,
                                               btdx_write_fn write, void* user, btdx_error** error);

typedef struct btdx_reader btdx_reader;

/* A reader of the archive's entries at any offset: stored entries are read
 * in place, packed ones inflated from the nearest restart point before the
 * offset, never from their start each time, and inflated pieces are cached
 * up to `options`' cache size, shared by every thread. The archive must
 * outlive the reader.
 *
 * Memory: the cache, and beside it the restart points of the packed
 * entries read so far, each found the first time the entry is read past
 * it: one every 256 KiB of the entry's bytes, holding the inflater's state
 * there, deflated (about 20 KiB for text, more for bytes that hardly
 * deflate), until the reader is closed; and the room of a few pieces
 * dropped from the cache, kept for the next ones. */
BTDX_EXPORT btdx_status btdx_reader_open(const btdx_archive* archive, const btdx_options* options,
                                         btdx_reader** reader, btdx_error** error);
/* Up to `size` bytes of the entry from `offset` on into `buffer`: fewer
 * only at the entry's end (0 at or past it); the count in *got. */
BTDX_EXPORT btdx_status btdx_reader_read_at(btdx_reader* reader, uint32_t position, uint64_t offset,
                                            void* buffer, size_t size, size_t* got, btdx_error** error);
BTDX_EXPORT void btdx_reader_close(btdx_reader* reader);

/* ---------------------------------------------------------------------
 * Checking and extracting
 * ------------------------------------------------------------------- */

/* Told of each problem that verifying finds, in record order, a name's
 * before its bytes': `kind` is BTDX_ERR_UNSAFE_NAME for a name unsafe to
 * write (in its stored or decoded form), BTDX_ERR_DAMAGED or BTDX_ERR_IO
 * for bytes that cannot be read through. Non-zero stops the check, which
 * then returns BTDX_ERR_STOPPED. */
typedef int (*btdx_problem_fn)(void* user, const btdx_entry* entry, btdx_status kind, const char* message,
                               size_t message_length);

typedef struct btdx_verify_summary {
  uint32_t entries;
  uint32_t damaged; /* entries whose bytes cannot be read through */
  uint32_t unsafe;  /* entries whose name is unsafe */
} btdx_verify_summary;

/* Checks the archive from end to end as `btdx verify` does. BTDX_OK when
 * the check ran, whatever it found: the summary tells (and `problem`,
 * which may be NULL, hears of each). */
BTDX_EXPORT btdx_status btdx_archive_verify(const btdx_archive* archive, btdx_problem_fn problem, void* user,
                                            btdx_verify_summary* summary, btdx_error** error);

typedef struct btdx_extract_summary {
  uint32_t written;
  uint32_t kept;     /* passed over, something standing at their path (keep) */
  uint32_t refused;  /* unsafe, in the way, damaged or not written */
  uint32_t untried;  /* not tried: the disk filled up first */
  uint32_t unmatched_patterns; /* patterns that picked no entry */
} btdx_extract_summary;

/* Writes the archive's files, or those that `patterns` pick (shell
 * wildcards matched against whole stored names, ignoring ASCII case, '/'
 * and '\\' alike; `pattern_count` 0 picks all), below `folder`, made when
 * missing, as `btdx extract` does: each file complete or not at all,
 * nothing written outside the folder or through a link. Reads `options`'
 * keep, workers, strip levels, progress and refused (names: those of the
 * archive's opening). BTDX_OK when the extraction ran, even with entries
 * refused (the summary counts them); BTDX_ERR_NO_SPACE when the disk filled
 * up; BTDX_ERR_STOPPED when a callback asked to stop. The summary, when not
 * NULL, is filled in in these three cases. */
BTDX_EXPORT btdx_status btdx_archive_extract(const btdx_archive* archive, const char* folder,
                                             size_t folder_length, const char* const* patterns,
                                             const size_t* pattern_lengths, size_t pattern_count,
                                             const btdx_options* options, btdx_extract_summary* summary,
                                             btdx_error** error);

/* ---------------------------------------------------------------------
 * Writing archives
 *
 * The archive at a path is written into a temporary file beside it that
 * takes its name only when complete: a failed or stopped job leaves what
 * stood there untouched. The bytes are those the commands write for the
 * same input and options.
 * ------------------------------------------------------------------- */

typedef struct btdx_write_summary {
  uint64_t entries;
  uint64_t bytes_in;     /* of the entries, unpacked */
  uint64_t archive_size;
  uint64_t refused;      /* files that could not be stored */
} btdx_write_summary;

/* As `btdx create -C folder archive paths...`: a new archive at `archive`
 * of the files at `paths` below `folder` (folders taken whole; an empty
 * folder is the current one). Reads `options`' names, workers, level,
 * store, excludes, store matching, progress and refused (progress is also
 * asked, with zeros, whether to go on waiting while another run rewrites
 * the archive). BTDX_ERR_REFUSED, and no archive, when some file could not
 * be stored. The summary, when not NULL, is filled in when the archive was
 * written, and when it was not for a refusal or a stop. */
BTDX_EXPORT btdx_status btdx_create(const char* archive, size_t archive_length, const char* folder,
                                    size_t folder_length, const char* const* paths, const size_t* path_lengths,
                                    size_t path_count, const btdx_options* options, btdx_write_summary* summary,
                                    btdx_error** error);
/* btdx_update and btdx_delete fill in the summary as btdx_create does.
 *
 * As `btdx update`: the archive at `archive` rewritten with the files at
 * `paths` below `folder` added or replacing the entries of their names;
 * left as it is when none changed. */
BTDX_EXPORT btdx_status btdx_update(const char* archive, size_t archive_length, const char* folder,
                                    size_t folder_length, const char* const* paths, const size_t* path_lengths,
                                    size_t path_count, const btdx_options* options, btdx_write_summary* summary,
                                    btdx_error** error);
/* As `btdx delete`: the archive at `archive` rewritten without the entries
 * that `patterns` pick (at least one pattern). BTDX_ERR_NOT_FOUND, and the
 * archive left as it was, when a pattern picks no entry;
 * BTDX_ERR_INVALID_ARGUMENT when no entry would be left. */
BTDX_EXPORT btdx_status btdx_delete(const char* archive, size_t archive_length, const char* const* patterns,
                                    const size_t* pattern_lengths, size_t pattern_count,
                                    const btdx_options* options, btdx_write_summary* summary, btdx_error** error);

/* An archive built from the caller's bytes: entries added one by one, then
 * finished once, to a path or to the caller's writer. The entries are
 * collected as `btdx create -C DIR ARCHIVE .` collects a folder that holds
 * the same files (the same order, names and refusals), so the archive is
 * the same bytes.
 *
 * A writer that starts from an archive (`base`) holds its entries, and
 * each added file replaces the entry of its name or comes after them, as
 * `btdx update` does; btdx_writer_remove leaves entries out. The archive
 * finished is then what `btdx delete` of the entries removed and then
 * `btdx update -C DIR ARCHIVE .` of a folder holding the files added give,
 * byte for byte: the base's entries are copied as they are stored, and a
 * file that holds exactly the bytes of the entry it replaces keeps that
 * entry as stored. (Where every entry of the base is removed, which
 * `btdx delete` refuses, the archive holds the files added alone, with the
 * base's version in its header.)
 *
 * The first error is sticky: every later call returns it, except the
 * refusals of btdx_writer_remove, which leave the writer as it was. */
typedef struct btdx_writer btdx_writer;

/* A new archive; with `base` not NULL, one that starts as `base`'s entries,
 * read from it when the writer finishes: `base` must stay open, and its
 * bytes unchanged, until the writer is freed. Reads `options`' names,
 * workers, level, store, excludes, store matching, progress and refused,
 * copied: the options may be freed at once. */
BTDX_EXPORT btdx_status btdx_writer_new(const btdx_archive* base, const btdx_options* options,
                                        btdx_writer** writer, btdx_error** error);
/* Adds an entry of `name` (UTF-8, levels separated by '/' or '\\'; encoded
 * into the names' code page when the archive is written) holding `size`
 * bytes, borrowed until the writer finishes or is freed. A file added
 * before under the same name is replaced; so is an entry of the base whose
 * name is the same without regard to ASCII case, '/' and '\\' alike (it
 * keeps its place and its stored name). BTDX_ERR_INVALID_ARGUMENT for an
 * empty level, a "." or ".." level, or a name where a file and a folder
 * would meet among the files added. */
BTDX_EXPORT btdx_status btdx_writer_add_memory(btdx_writer* writer, const char* name, size_t name_length,
                                               const void* data, size_t size, btdx_error** error);
/* The same, the bytes read through the caller's reader when the archive
 * is written (by the workers, side by side: `read_at` must be safe to call
 * from several threads at once when there are several workers); `release`
 * (may be NULL) is called when the writer no longer needs it. */
BTDX_EXPORT btdx_status btdx_writer_add_reader(btdx_writer* writer, const char* name, size_t name_length,
                                               uint64_t size, btdx_read_at_fn read_at, btdx_release_fn release,
                                               void* user, btdx_error** error);
/* Leaves out the entries that `patterns` pick, as `btdx delete` picks
 * them (shell wildcards matched against whole names, ignoring ASCII case,
 * '/' and '\\' alike): the base's entries not yet removed, by their stored
 * names, and the files added so far, by their names as added. A file
 * added later under a removed entry's name comes after the base's entries.
 * Refused as a whole, the writer left as it was and still taking calls:
 * BTDX_ERR_NOT_FOUND when a pattern picks nothing, BTDX_ERR_INVALID_ARGUMENT
 * when there is no pattern or no entry would be left. */
BTDX_EXPORT btdx_status btdx_writer_remove(btdx_writer* writer, const char* const* patterns,
                                           const size_t* pattern_lengths, size_t pattern_count,
                                           btdx_error** error);

/* Writes the archive safely to `path` (see above). The base may be the
 * archive at `path` itself, open: the new archive takes the name only once
 * complete, and the base, still open, goes on reading the bytes it opened.
 * (Windows may refuse to replace a file that is open: the archive there is
 * then left as it was, and the error says why.) The writer takes no more
 * calls afterwards, whatever the outcome. */
BTDX_EXPORT btdx_status btdx_writer_finish(btdx_writer* writer, const char* path, size_t path_length,
                                           btdx_write_summary* summary, btdx_error** error);

/* The caller's writer: puts `size` bytes at `offset` and returns 0;
 * non-zero when it failed. Every offset below the archive's size is
 * written, some more than once (the last write holds). It is called by one
 * thread at a time, not always the caller's: the workers put large stored
 * files in place themselves. */
typedef int (*btdx_write_at_fn)(void* user, uint64_t offset, const void* bytes, size_t size);
/* Writes the archive through `write_at` instead; on failure the caller's
 * writer may hold part of an archive, which the caller throws away. */
BTDX_EXPORT btdx_status btdx_writer_finish_to(btdx_writer* writer, btdx_write_at_fn write_at, void* user,
                                              btdx_write_summary* summary, btdx_error** error);
BTDX_EXPORT void btdx_writer_free(btdx_writer* writer);

/* ---------------------------------------------------------------------
 * Showing an archive as the btdx program shows it
 *
 * What `btdx list`, `btdx cat`, `btdx verify` and `btdx extract` print
 * comes from these and the functions above, so that a program that shows
 * archives to people can say the same things in the same words.
 * ------------------------------------------------------------------- */

/* The entry's name as listings and messages show it: decoded as
 * btdx_archive_decoded_name decodes it, its levels separated by the
 * system's separator ('\\' on Windows, '/' elsewhere). Into `buffer` as
 * btdx_archive_decoded_name fills it: up to `capacity` bytes, the whole
 * length in *length. */
BTDX_EXPORT btdx_status btdx_archive_shown_name(const btdx_archive* archive, uint32_t position, char* buffer,
                                                size_t capacity, size_t* length, btdx_error** error);

/* Told of each pattern that picked no entry, in the order given; non-zero
 * stops, and the call returns BTDX_ERR_STOPPED. */
typedef int (*btdx_pattern_fn)(void* user, const char* pattern, size_t pattern_length);

/* Which entries `patterns` pick, as btdx_archive_extract picks them (shell
 * wildcards against whole names, decoded as the options of opening said,
 * ignoring ASCII case, '/' and '\\' alike): `picked`, which holds
 * `picked_length` bytes, at least the entry count (BTDX_ERR_INVALID_ARGUMENT
 * otherwise, nothing written), gets 1 at the position of each entry picked
 * and 0 at the others'; `pattern_count` 0 picks every entry. `unmatched`,
 * which may be NULL, hears of each pattern that picked none, once every
 * entry has been marked. */
BTDX_EXPORT btdx_status btdx_archive_pick(const btdx_archive* archive, const char* const* patterns,
                                          const size_t* pattern_lengths, size_t pattern_count,
                                          unsigned char* picked, size_t picked_length,
                                          btdx_pattern_fn unmatched, void* user, btdx_error** error);

/* What a path asked for leads to, by the rule of btdx_archive_find. */
typedef enum btdx_found {
  BTDX_FOUND_ENTRY = 0,    /* the entry whose bytes extracting writes at the path */
  BTDX_FOUND_UNSAFE = 1,   /* an entry that cannot be written at its path; the reason says why */
  BTDX_FOUND_FOLDER = 2,   /* no entry's path, but entries lie below it */
  BTDX_FOUND_NOTHING = 3,  /* no entry's path, and no wildcards */
  BTDX_FOUND_NO_MATCH = 4  /* wildcards that pick no entry */
} btdx_found;

/* Told, for the path at `asked` in the caller's list, one thing it leads
 * to: `entry` for BTDX_FOUND_ENTRY and BTDX_FOUND_UNSAFE (NULL for the
 * others, valid while the callback runs), `reason` for BTDX_FOUND_UNSAFE
 * (empty otherwise). Non-zero stops the look-up, which then returns
 * BTDX_ERR_STOPPED. The callback may read the entry from the archive. */
typedef int (*btdx_found_fn)(void* user, size_t asked, btdx_found found, const btdx_entry* entry,
                             const char* reason, size_t reason_length);

/* Looks up each of `paths` in the order given, as `btdx cat` does: a path
 * that is an entry's (exactly, else without regard to ASCII case, '/' and
 * '\\' alike; among several, the later record) leads to the entry that
 * extracting would leave there; one that is no entry's but holds
 * wildcards, to each entry it picks, in record order, each path once; any
 * other, to why it leads to none. */
BTDX_EXPORT btdx_status btdx_archive_look_up(const btdx_archive* archive, const char* const* paths,
                                             const size_t* path_lengths, size_t path_count, btdx_found_fn found,
                                             void* user, btdx_error** error);

/* What an extraction tells as it goes: in record order, on the thread
 * that runs it, except `should_stop`. Every member may be NULL (0); a
 * callback that returns non-zero stops the extraction. */
typedef struct btdx_extract_events {
  void* user; /* handed to every callback */
  /* Each pattern that picked no entry, once the entries are picked,
   * before the folder is opened. */
  int (*unmatched)(void* user, const char* pattern, size_t pattern_length);
  /* The entry's file stands complete at `path`: below the folder, its
   * levels joined by the system's separator; empty unless `wants_paths`. */
  int (*written)(void* user, const btdx_entry* entry, const char* path, size_t path_length);
  /* Something stood at the entry's path already and was kept (keep);
   * `path` as for `written`. */
  int (*kept)(void* user, const btdx_entry* entry, const char* path, size_t path_length);
  /* The entry was not written: `kind` BTDX_ERR_DAMAGED for bytes that
   * cannot be read through, else BTDX_ERR_REFUSED; `reason` in full, and
   * `cause`, the same without what belongs to this entry alone (a folder's
   * path, its sizes), so that refusals of one cause can be told together. */
  int (*refused)(void* user, const btdx_entry* entry, btdx_status kind, const char* reason,
                 size_t reason_length, const char* cause, size_t cause_length);
  btdx_progress_fn progress;
  /* Asked often, from any thread (the workers' too): non-zero stops. */
  int (*should_stop)(void* user);
  int wants_paths; /* non-zero: `written` and `kept` are told paths */
} btdx_extract_events;

/* As btdx_archive_extract, as `btdx extract` tells it: `events`, which may
 * be NULL, hears of everything, and the options' progress and refused
 * callbacks are not called (their keep, workers and strip levels are
 * read). A folder that cannot be opened is named in the message as the
 * caller gave it. BTDX_OK, BTDX_ERR_NO_SPACE and BTDX_ERR_STOPPED fill in
 * the summary, when not NULL. */
BTDX_EXPORT btdx_status btdx_archive_extract_observed(const btdx_archive* archive, const char* folder,
                                                      size_t folder_length, const char* const* patterns,
                                                      const size_t* pattern_lengths, size_t pattern_count,
                                                      const btdx_options* options,
                                                      const btdx_extract_events* events,
                                                      btdx_extract_summary* summary, btdx_error** error);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* BTDX_BTDX_H */
