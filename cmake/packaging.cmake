# What `cmake --install` puts beside the two programs, and the packages that
# CPack makes of it (scripts/package): the manual pages, the shell
# completion, the README, the licence as Debian's copyright file and a
# changelog, under the usual folders of the prefix.
include(GNUInstallDirs)
find_program(BTDX_GZIP gzip REQUIRED)

# The manual pages are written once, as Markdown in man/, and turned into
# man pages by pandoc, with the project's version put in. The Windows
# programs ship without them.
if(WIN32)
  set(BTDX_MANUAL_DEFAULT OFF)
else()
  set(BTDX_MANUAL_DEFAULT ON)
endif()
option(BTDX_MANUAL "Build and install the manual pages (needs pandoc)" ${BTDX_MANUAL_DEFAULT})

if(BTDX_MANUAL)
  # Without pandoc the build of the pages fails, not the configuration: a
  # build of the programs alone (scripts/run) does not need it.
  find_program(BTDX_PANDOC pandoc)
  if(BTDX_PANDOC)
    set(make_page ${BTDX_PANDOC} -s -f markdown-smart -t man)
  else()
    message(WARNING "pandoc is missing: the manual pages will not build "
                    "(install Debian pandoc, or configure with -DBTDX_MANUAL=OFF)")
    set(make_page ${CMAKE_COMMAND} -E echo "pandoc is missing: install it, or configure with -DBTDX_MANUAL=OFF"
        COMMAND ${CMAKE_COMMAND} -E false)
  endif()
  set(BTDX_MAN_PAGES)
  foreach(page btdx btdx-unpack)
    set(source ${CMAKE_BINARY_DIR}/man/${page}.1.md)
    set(page_file ${CMAKE_BINARY_DIR}/man/${page}.1)
    configure_file(man/${page}.1.md ${source} @ONLY)
    # markdown-smart: "--json" stays two hyphens. gzip -n: the same bytes
    # on every build.
    add_custom_command(OUTPUT ${page_file} ${page_file}.gz
      COMMAND ${make_page} ${source} -o ${page_file}
      COMMAND ${BTDX_GZIP} -9nkf ${page_file}
      DEPENDS ${source}
      COMMENT "Manual page ${page}(1)"
      VERBATIM)
    list(APPEND BTDX_MAN_PAGES ${page_file}.gz)
  endforeach()
  add_custom_target(manual ALL DEPENDS ${BTDX_MAN_PAGES})
  install(FILES ${BTDX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(WIN32)
  # The Windows programs ship without their debug information, which is
  # most of their size: right after each link it moves into PROGRAM.debug
  # beside the program, which keeps a link to it (its name and checksum) so
  # that a debugger reading a crash report finds it. Everything that runs
  # the programs here, the tests included, runs the files that ship.
  foreach(program btdx btdx-unpack)
    set(file ${program}${CMAKE_EXECUTABLE_SUFFIX})
    add_custom_command(TARGET ${program} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${file}.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${file}.debug ${file}
      BYPRODUCTS ${CMAKE_BINARY_DIR}/${file}.debug
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      COMMENT "Moving the debug information of ${program} into ${file}.debug"
      VERBATIM)
  endforeach()
  return()
endif()

# Shell completion for btdx, in bash and in zsh: both read what there is
# to complete from the program's help with one awk program, put into each
# when the build is configured.
set(completion_records ${CMAKE_SOURCE_DIR}/completion/help_records.awk)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${completion_records})
file(READ ${completion_records} BTDX_HELP_RECORDS)
string(STRIP "${BTDX_HELP_RECORDS}" BTDX_HELP_RECORDS)
configure_file(completion/btdx.bash.in ${CMAKE_BINARY_DIR}/completion/btdx @ONLY)
configure_file(completion/_btdx.in ${CMAKE_BINARY_DIR}/completion/_btdx @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/completion/btdx DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_BINARY_DIR}/completion/_btdx DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

set(BTDX_MAINTAINER "the btdx authors <btdx@example.org>" CACHE STRING
    "Maintainer of the packages, as Debian writes it: NAME <ADDRESS>")

# The licence in Debian's machine-readable form, its text indented.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" terms_start)
string(SUBSTRING "${licence}" ${terms_start} -1 terms)
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/doc/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: btdx

Files: *
Copyright: 2026 the btdx authors
License: Expat
 @terms@
" @ONLY)

# The changelog that a Debian package carries, compressed as Debian wants.
# Its date is the configure time, or SOURCE_DATE_EPOCH when set.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog CONTENT
"btdx (@PROJECT_VERSION@) unstable; urgency=medium

  * btdx and btdx-unpack with their manual pages, shell completion and the
    README.

 -- @BTDX_MAINTAINER@  @changelog_date@
" @ONLY)
execute_process(COMMAND ${BTDX_GZIP} -9nc ${CMAKE_BINARY_DIR}/doc/changelog
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/doc/changelog.gz COMMAND_ERROR_IS_FATAL ANY)

install(FILES README.md ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package and the tar file for other distributions, made by
# `cpack` in the build folder.
set(CPACK_PACKAGE_NAME btdx)
set(CPACK_PACKAGE_VENDOR "the btdx authors")
set(CPACK_PACKAGE_CONTACT "${BTDX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list, check, extract, write and mount BTDX general-files archives")
set(CPACK_PACKAGE_DESCRIPTION "\
btdx works on BTDX archives of the general-files kind: list shows the
entries, cat writes single entries to standard output, verify checks an
archive from end to end, extract writes it below a folder, inflating packed
entries, create writes a new archive of files and folders, update adds and
replaces files in one (only those that changed), delete removes entries,
diff tells how two archives differ, mount shows an archive as a read-only
folder (with FUSE; fusermount3 unmounts it), and help describes each
command. btdx-unpack
unpacks such an archive beside itself; it takes no options. Manual pages
and shell completion for bash and zsh are included.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" package_system)
set(CPACK_PACKAGE_FILE_NAME btdx-${PROJECT_VERSION}-${package_system})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the libraries btdx starts with: zlib, ISA-L, libfuse 3
# fusermount3, which unmounts what btdx mount shows and which its help names.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fuse3)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The packages hold the programs and their documents (what install() puts in
# no component). The library's files, components "library" and
# "development", go to cmake --install alone until they have packages of
# their own.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};btdx;Unspecified;/")
include(CPack)
