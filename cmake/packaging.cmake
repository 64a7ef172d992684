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
  # the programs here, the tests included, runs the files that ship. So
  # does btdx.dll, whose exports stay in its export table.
  foreach(shipped btdx:btdx.exe btdx-unpack:btdx-unpack.exe btdx_shared:btdx.dll)
    string(REPLACE ":" ";" shipped "${shipped}")
    list(GET shipped 0 program)
    list(GET shipped 1 file)
    add_custom_command(TARGET ${program} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${file}.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${file}.debug ${file}
      BYPRODUCTS ${CMAKE_BINARY_DIR}/${file}.debug
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      COMMENT "Moving the debug information of ${file} into ${file}.debug"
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
    README; libbtdx, its headers and its Python module.

 -- @BTDX_MAINTAINER@  @changelog_date@
" @ONLY)
execute_process(COMMAND ${BTDX_GZIP} -9nc ${CMAKE_BINARY_DIR}/doc/changelog
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/doc/changelog.gz COMMAND_ERROR_IS_FATAL ANY)

install(FILES README.md ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Python module, for the python3-btdx package: where Debian's python3
# finds modules of every Python version below /usr. Not part of a plain
# `cmake --install` (below /usr/local that folder is on no Python's path):
# `cmake --install build --component python` installs it.
install(DIRECTORY python/btdx DESTINATION lib/python3/dist-packages COMPONENT python EXCLUDE_FROM_ALL
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)

# Each Debian package carries the licence and the changelog in a folder of
# its own name; the programs' folder above serves the btdx package, the
# tar file and a plain install.
foreach(package_component libbtdx1:runtime_documents libbtdx-dev:dev_documents python3-btdx:py_documents)
  string(REPLACE ":" ";" package_component "${package_component}")
  list(GET package_component 0 package)
  list(GET package_component 1 component)
  install(FILES ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# What the packages' maintainer scripts and control files say, from
# packaging/ into the control folder of each package (which takes them by
# these names).
configure_file(packaging/libbtdx1.symbols ${CMAKE_BINARY_DIR}/debian/libbtdx1/symbols COPYONLY)
configure_file(packaging/libbtdx1.triggers ${CMAKE_BINARY_DIR}/debian/libbtdx1/triggers COPYONLY)
configure_file(packaging/python3-btdx.postinst ${CMAKE_BINARY_DIR}/debian/python3-btdx/postinst COPYONLY)
configure_file(packaging/python3-btdx.prerm ${CMAKE_BINARY_DIR}/debian/python3-btdx/prerm COPYONLY)

# The Debian packages and the tar file for other distributions, made by
# `cpack` in the build folder (scripts/package): four packages, each of a
# group of install components,
#   btdx          the programs, their pages, completion and documents (what
#                 install() puts in no component); they link the library's
#                 engines statically and depend on nothing of libbtdx
#   libbtdx1      the shared library (component library)
#   libbtdx-dev   headers, the .so link, libbtdx.a, the pkg-config file and
#                 the CMake package (component development)
#   python3-btdx  the Python module (component python)
# and one tar file of what a plain `cmake --install` gives: the programs
# with the library, headers, pkg-config and CMake files, without the module.
set(CPACK_PACKAGE_NAME btdx)
set(CPACK_PACKAGE_VENDOR "the btdx authors")
set(CPACK_PACKAGE_CONTACT "${BTDX_MAINTAINER}")
# Each package's description is its own, its first line the synopsis (with
# no CPACK_PACKAGE_DESCRIPTION_SUMMARY, which CPack would put above every
# package's).
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "list, check, extract, write and mount BTDX general-files archives
btdx works on BTDX archives of the general-files kind: list shows the
entries, cat writes single entries to standard output, verify checks an
archive from end to end, extract writes it below a folder, inflating packed
entries, create writes a new archive of files and folders, update adds and
replaces files in one (only those that changed), delete removes entries,
diff tells how two archives differ, mount shows archives and folders in
order as one folder (with FUSE; fusermount3 unmounts it), read-only or
taking edits into a write folder, apply writes such edits into the
archive, overrides lists the paths that later archives and folders hide,
and help describes each command. btdx-unpack unpacks such an archive
beside itself; it takes no options. Manual pages and shell completion for
bash and zsh are included.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" package_system)
set(CPACK_PACKAGE_FILE_NAME btdx-${PROJECT_VERSION}-${package_system})

# The tar file: one install of every component that a plain install gives.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};btdx;ALL;/")

# The Debian packages: one a group.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL Unspecified library runtime_documents development dev_documents python py_documents)
set(CPACK_COMPONENT_UNSPECIFIED_GROUP programs)
set(CPACK_COMPONENT_LIBRARY_GROUP runtime)
set(CPACK_COMPONENT_RUNTIME_DOCUMENTS_GROUP runtime)
set(CPACK_COMPONENT_DEVELOPMENT_GROUP dev)
set(CPACK_COMPONENT_DEV_DOCUMENTS_GROUP dev)
set(CPACK_COMPONENT_PYTHON_GROUP py)
set(CPACK_COMPONENT_PY_DOCUMENTS_GROUP py)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Each package's dependencies on the system's libraries, from what its
# programs and libraries link (dpkg-shlibdeps); libbtdx1 declares what
# depending on it takes (shlibs, with its symbols file beside it) and has
# the loader's cache made again when it comes and goes.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME btdx)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
# fusermount3, which unmounts what btdx mount shows and which its help names.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS fuse3)

set(BTDX_LIBRARY_DESCRIPTION "\
libbtdx reads, checks, extracts and writes BTDX archives of the
general-files kind, as the btdx command does, for programs that embed it:
open an archive from a file, memory or the caller's reader, walk and find
its entries, read them whole or at any offset, verify, extract below a
folder, and create, update and delete archives.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libbtdx1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "library for BTDX general-files archives\n${BTDX_LIBRARY_DESCRIPTION}
.
This package holds the shared library.")
# The loader's cache is made again through dpkg's ldconfig trigger;
# scripts/package takes away the ldconfig calls that CPack writes into
# postinst and postrm for a package with a shared library, which then have
# nothing else to do.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/debian/libbtdx1/symbols ${CMAKE_BINARY_DIR}/debian/libbtdx1/triggers)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libbtdx-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "library for BTDX general-files archives (development files)\n${BTDX_LIBRARY_DESCRIPTION}
.
This package holds the C and C++ headers, the static library, the
pkg-config file and the CMake package (find_package(btdx)).")
# The CMake package finds zlib, and the static library needs zlib and
# ISA-L, as the pkg-config file says.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libbtdx1 (= ${PROJECT_VERSION}), zlib1g-dev")
if(BTDX_ISAL)
  string(APPEND CPACK_DEBIAN_DEV_PACKAGE_DEPENDS ", libisal-dev")
endif()

set(CPACK_DEBIAN_PY_PACKAGE_NAME python3-btdx)
set(CPACK_DEBIAN_PY_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PY_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PY_DESCRIPTION "Python module for BTDX general-files archives\n${BTDX_LIBRARY_DESCRIPTION}
.
This package holds the Python 3 module btdx, which calls libbtdx through
ctypes.")
set(CPACK_DEBIAN_PY_PACKAGE_DEPENDS "python3, libbtdx1 (>= ${PROJECT_VERSION})")
# The module's byte code is compiled when it is installed and taken away
# before it is removed, so that nothing of it stays behind.
set(CPACK_DEBIAN_PY_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/debian/python3-btdx/postinst ${CMAKE_BINARY_DIR}/debian/python3-btdx/prerm)
include(CPack)
