/* Lists an archive's entries with the library's C interface: the number,
 * the size and the stored name of each, then the count.
 *   list_entries ARCHIVE */
#include <stdio.h>
#include <string.h>

#include <btdx/btdx.h>

static int print_entry(void* user, const btdx_entry* entry) {
  (void)user;
  printf("%u %u %.*s\n", (unsigned)entry->number, (unsigned)entry->size, (int)entry->name_length, entry->name);
  return 0; /* go on */
}

int main(int argc, char** argv) {
  btdx_archive* archive = NULL;
  btdx_error* error = NULL;
  uint32_t count = 0;
  if (argc != 2) {
    fprintf(stderr, "usage: list_entries ARCHIVE\n");
    return 2;
  }
  if (btdx_archive_open(argv[1], strlen(argv[1]), NULL, &archive, &error) != BTDX_OK ||
      btdx_archive_walk(archive, print_entry, NULL, &error) != BTDX_OK ||
      btdx_archive_entry_count(archive, &count, &error) != BTDX_OK) {
    fprintf(stderr, "list_entries: %s\n", btdx_error_message(error, NULL));
    btdx_error_free(error);
    btdx_archive_close(archive);
    return 1;
  }
  printf("%u entries\n", (unsigned)count);
  btdx_archive_close(archive);
  return 0;
}
