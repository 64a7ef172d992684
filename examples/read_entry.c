/* Writes one entry of an archive to standard output, found by its path as
 * `btdx cat` finds it, streamed piece by piece.
 *   read_entry ARCHIVE PATH */
#include <stdio.h>
#include <string.h>

#include <btdx/btdx.h>

static int write_piece(void* user, const void* bytes, size_t size) {
  return fwrite(bytes, 1, size, (FILE*)user) == size ? 0 : 1; /* non-zero stops */
}

int main(int argc, char** argv) {
  btdx_archive* archive = NULL;
  btdx_error* error = NULL;
  uint32_t position = 0;
  if (argc != 3) {
    fprintf(stderr, "usage: read_entry ARCHIVE PATH\n");
    return 2;
  }
  if (btdx_archive_open(argv[1], strlen(argv[1]), NULL, &archive, &error) != BTDX_OK ||
      btdx_archive_find(archive, argv[2], strlen(argv[2]), &position, &error) != BTDX_OK ||
      btdx_archive_read_each(archive, position, write_piece, stdout, &error) != BTDX_OK) {
    fprintf(stderr, "read_entry: %s: %s\n", btdx_status_name(btdx_error_code(error)),
            btdx_error_message(error, NULL));
    btdx_error_free(error);
    btdx_archive_close(archive);
    return 1;
  }
  btdx_archive_close(archive);
  return 0;
}
