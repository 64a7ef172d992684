# btdx, the companion command over the whole format: zlib for packed entries,
# CLI11 for its arguments, nlohmann-json for its JSON. The unpacker links
# none of them.
find_package(Threads REQUIRED)
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)  # libz-mingw-w64-dev's static library
endif()
find_package(ZLIB REQUIRED)

# The two header-only libraries come from the host's /usr/include, which a
# cross build must not search as a whole: each is linked into a folder of
# its own.
set(BTDX_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${BTDX_HOST_HEADERS})
foreach(library CLI nlohmann)
  if(NOT EXISTS /usr/include/${library})
    message(FATAL_ERROR "/usr/include/${library} is missing: install libcli11-dev and nlohmann-json3-dev")
  endif()
  file(CREATE_LINK /usr/include/${library} ${BTDX_HOST_HEADERS}/${library} SYMBOLIC)
endforeach()

# Packed entries are inflated by ISA-L where it is built in, several times
# faster than zlib on x86; zlib's inflater is always built too (the Windows
# builds have it alone), and the tests hold both to the same outcomes.
# Deflating stays zlib's everywhere.
if(WIN32)
  set(BTDX_ISAL_DEFAULT OFF)
else()
  set(BTDX_ISAL_DEFAULT ON)
endif()
option(BTDX_ISAL "Inflate with ISA-L (Debian libisal-dev) besides zlib" ${BTDX_ISAL_DEFAULT})
file(GLOB BTDX_FORMAT_SOURCES CONFIGURE_DEPENDS src/format/*.cc)
if(NOT BTDX_ISAL)
  list(FILTER BTDX_FORMAT_SOURCES EXCLUDE REGEX ".*/isal_inflater\\.cc$")
endif()
add_library(btdx_format STATIC ${BTDX_FORMAT_SOURCES})
target_link_libraries(btdx_format PUBLIC btdx_platform ZLIB::ZLIB)
if(BTDX_ISAL)
  find_path(ISAL_INCLUDE_DIR isa-l/igzip_lib.h)
  find_library(ISAL_LIBRARY isal)
  if(NOT ISAL_INCLUDE_DIR OR NOT ISAL_LIBRARY)
    message(FATAL_ERROR "ISA-L is missing: install libisal-dev, or configure with -DBTDX_ISAL=OFF "
                        "to inflate with zlib alone")
  endif()
  target_include_directories(btdx_format SYSTEM PRIVATE ${ISAL_INCLUDE_DIR})
  target_link_libraries(btdx_format PRIVATE ${ISAL_LIBRARY})
  target_compile_definitions(btdx_format PRIVATE BTDX_ISAL)
endif()

# The extraction engine: plans, then writes with workers; prints nothing.
file(GLOB BTDX_EXTRACT_SOURCES CONFIGURE_DEPENDS src/extract/*.cc)
add_library(btdx_extract STATIC ${BTDX_EXTRACT_SOURCES})
target_link_libraries(btdx_extract PUBLIC btdx_format Threads::Threads)

# btdx mount: the engine (an archive as a tree, reads at any offset), and
# the system's side of mounting, which alone links libfuse 3 (none on Windows).
file(GLOB BTDX_MOUNT_SOURCES CONFIGURE_DEPENDS src/mount/*.cc)
add_library(btdx_mount STATIC ${BTDX_MOUNT_SOURCES})
target_link_libraries(btdx_mount PUBLIC btdx_format Threads::Threads)
add_library(btdx_mount_platform STATIC src/platform/trees/mounted_tree-${BTDX_PLATFORM}.cc)
target_link_libraries(btdx_mount_platform PUBLIC btdx_platform)
if(NOT WIN32)
  find_path(FUSE3_INCLUDE_DIR fuse_lowlevel.h PATH_SUFFIXES fuse3 REQUIRED)
  find_library(FUSE3_LIBRARY fuse3 REQUIRED)
  target_include_directories(btdx_mount_platform SYSTEM PRIVATE ${FUSE3_INCLUDE_DIR})
  target_link_libraries(btdx_mount_platform PRIVATE ${FUSE3_LIBRARY} Threads::Threads)
endif()

# The writer of archives: plans, workers and the input-tree seam.
file(GLOB BTDX_CREATE_SOURCES CONFIGURE_DEPENDS src/create/*.cc)
add_library(btdx_create STATIC ${BTDX_CREATE_SOURCES})
target_link_libraries(btdx_create PUBLIC btdx_format Threads::Threads)

# The command line: arguments, messages and exit codes over the engines.
file(GLOB BTDX_CLI_SOURCES CONFIGURE_DEPENDS src/cli/*.cc)
list(FILTER BTDX_CLI_SOURCES EXCLUDE REGEX ".*/main\\.cc$")
add_library(btdx_cli STATIC ${BTDX_CLI_SOURCES})
target_include_directories(btdx_cli SYSTEM PUBLIC ${BTDX_HOST_HEADERS})
# The commands that show an archive (list, cat, verify) read it through
# the library's C++ interface, over libbtdx linked statically: the
# program stays one file. The library's archive holds the engines' objects
# too, so it comes first, and the engines' own libraries add only what it
# lacks.
target_link_libraries(btdx_cli PUBLIC btdx_static btdx_extract btdx_mount btdx_mount_platform btdx_create)
# The one version number, the project's, as `btdx --version` prints it.
target_compile_definitions(btdx_cli PUBLIC BTDX_VERSION="${PROJECT_VERSION}")

add_executable(btdx src/cli/main.cc)
target_link_libraries(btdx PRIVATE btdx_cli)
install(TARGETS btdx RUNTIME DESTINATION bin)
