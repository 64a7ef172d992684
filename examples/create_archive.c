/* Writes a new archive of two files held in memory, safely: the archive
 * takes its name only when complete.
 *   create_archive ARCHIVE */
#include <stdio.h>
#include <string.h>

#include <btdx/btdx.h>

int main(int argc, char** argv) {
  static const char hello[] = "Hello from memory.\n";
  static const char todo[] = "- write more\n";
  btdx_writer* writer = NULL;
  btdx_error* error = NULL;
  btdx_write_summary summary;
  if (argc != 2) {
    fprintf(stderr, "usage: create_archive ARCHIVE\n");
    return 2;
  }
  if (btdx_writer_new(NULL, NULL, &writer, &error) != BTDX_OK ||
      btdx_writer_add_memory(writer, "hello.txt", 9, hello, sizeof hello - 1, &error) != BTDX_OK ||
      btdx_writer_add_memory(writer, "notes/todo.txt", 14, todo, sizeof todo - 1, &error) != BTDX_OK ||
      btdx_writer_finish(writer, argv[1], strlen(argv[1]), &summary, &error) != BTDX_OK) {
    fprintf(stderr, "create_archive: %s\n", btdx_error_message(error, NULL));
    btdx_error_free(error);
    btdx_writer_free(writer);
    return 1;
  }
  printf("%s: %llu entries of %llu bytes\n", argv[1], (unsigned long long)summary.entries,
         (unsigned long long)summary.bytes_in);
  btdx_writer_free(writer);
  return 0;
}
