# libbtdx, the library that other programs embed: the C interface of
# include/btdx/btdx.h over the engines, as a shared library that exports
# the functions of src/lib/exports.txt and nothing else, and as a static
# one. The list of exports is the one source of the linker's version script
# (ELF), the .def file (Windows) and the test of what leaves the library.
file(GLOB BTDX_LIB_SOURCES CONFIGURE_DEPENDS src/lib/*.cc)
set(BTDX_LIB_ENGINES btdx_platform btdx_format btdx_extract btdx_mount btdx_create)

file(STRINGS src/lib/exports.txt BTDX_LIB_EXPORTS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/lib/exports.txt)
list(JOIN BTDX_LIB_EXPORTS ";\n    " BTDX_LIB_EXPORTS_MAP)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/library/btdx.map
  CONTENT "BTDX_${PROJECT_VERSION_MAJOR} {\n  global:\n    ${BTDX_LIB_EXPORTS_MAP};\n  local:\n    *;\n};\n")
list(JOIN BTDX_LIB_EXPORTS "\n  " BTDX_LIB_EXPORTS_DEF)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/library/btdx.def
  CONTENT "LIBRARY btdx.dll\nEXPORTS\n  ${BTDX_LIB_EXPORTS_DEF}\n")

if(NOT WIN32)
  # The engines go into a shared object too; no other library can take the
  # place of their functions, so calls among them stay direct.
  set_target_properties(${BTDX_LIB_ENGINES} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  foreach(engine ${BTDX_LIB_ENGINES})
    target_compile_options(${engine} PRIVATE -fno-semantic-interposition)
  endforeach()
endif()

set(BTDX_LIB_DEFINITIONS
  BTDX_LIBRARY_VERSION="${PROJECT_VERSION}"
  BTDX_LIBRARY_MAJOR=${PROJECT_VERSION_MAJOR}
  BTDX_LIBRARY_MINOR=${PROJECT_VERSION_MINOR}
  BTDX_LIBRARY_PATCH=${PROJECT_VERSION_PATCH})

add_library(btdx_shared SHARED ${BTDX_LIB_SOURCES})
set_target_properties(btdx_shared PROPERTIES
  OUTPUT_NAME btdx
  EXPORT_NAME btdx
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(btdx_shared PRIVATE BTDX_BUILDING_SHARED ${BTDX_LIB_DEFINITIONS}
  INTERFACE BTDX_SHARED)
target_include_directories(btdx_shared
  PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_include_directories(btdx_shared PRIVATE src include)
target_link_libraries(btdx_shared PRIVATE btdx_extract btdx_mount btdx_create)
if(WIN32)
  target_sources(btdx_shared PRIVATE ${CMAKE_BINARY_DIR}/library/btdx.def)
  set_target_properties(btdx_shared PROPERTIES PREFIX "" RUNTIME_OUTPUT_NAME btdx)
else()
  target_link_options(btdx_shared PRIVATE -Wl,--version-script=${CMAKE_BINARY_DIR}/library/btdx.map)
  # Every symbol resolved when the library is made, except where the
  # sanitizers' runtime comes with the program.
  if(NOT BTDX_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
    target_link_options(btdx_shared PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET btdx_shared APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/library/btdx.map)
endif()
add_library(btdx::btdx ALIAS btdx_shared)

# The static library holds the engines' objects too, so that a program
# links it alone (with zlib, ISA-L and threads, which pkg-config names).
set(BTDX_LIB_ENGINE_OBJECTS)
foreach(engine ${BTDX_LIB_ENGINES})
  list(APPEND BTDX_LIB_ENGINE_OBJECTS $<TARGET_OBJECTS:${engine}>)
endforeach()
add_library(btdx_static STATIC ${BTDX_LIB_SOURCES} ${BTDX_LIB_ENGINE_OBJECTS})
set_target_properties(btdx_static PROPERTIES OUTPUT_NAME btdx EXPORT_NAME btdx_static)
target_compile_definitions(btdx_static PRIVATE ${BTDX_LIB_DEFINITIONS})
target_include_directories(btdx_static
  PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_include_directories(btdx_static PRIVATE src include)
foreach(engine ${BTDX_LIB_ENGINES})
  target_include_directories(btdx_static PRIVATE $<TARGET_PROPERTY:${engine},INCLUDE_DIRECTORIES>)
  target_compile_definitions(btdx_static PRIVATE $<TARGET_PROPERTY:${engine},COMPILE_DEFINITIONS>)
endforeach()
target_link_libraries(btdx_static PRIVATE ZLIB::ZLIB Threads::Threads)
set(BTDX_LIB_PRIVATE_LIBS "-lz -lpthread -lstdc++ -lm")
if(BTDX_ISAL)
  target_link_libraries(btdx_static PRIVATE $<BUILD_INTERFACE:${ISAL_LIBRARY}> $<INSTALL_INTERFACE:isal>)
  string(APPEND BTDX_LIB_PRIVATE_LIBS " -lisal")
endif()
if(WIN32)
  target_link_libraries(btdx_static PRIVATE shlwapi user32 gdi32 shell32)
  string(APPEND BTDX_LIB_PRIVATE_LIBS " -lshlwapi -luser32 -lgdi32 -lshell32")
endif()
add_library(btdx::btdx_static ALIAS btdx_static)

# What `cmake --install` puts under the prefix for programs that embed the
# library: the headers, both libraries, a pkg-config file and a CMake
# package (find_package(btdx) gives btdx::btdx, and btdx::btdx_static).
install(TARGETS btdx_shared btdx_static EXPORT btdxTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY include/btdx DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
set(BTDX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/btdx)
install(EXPORT btdxTargets NAMESPACE btdx:: DESTINATION ${BTDX_CMAKE_PACKAGE_DIR} COMPONENT development)
include(CMakePackageConfigHelpers)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/library/btdxConfig.cmake @ONLY CONTENT [[
# The btdx library: btdx::btdx (shared) and btdx::btdx_static.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
find_dependency(ZLIB)
include(${CMAKE_CURRENT_LIST_DIR}/btdxTargets.cmake)
]])
write_basic_package_version_file(${CMAKE_BINARY_DIR}/library/btdxConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/library/btdxConfig.cmake ${CMAKE_BINARY_DIR}/library/btdxConfigVersion.cmake
  DESTINATION ${BTDX_CMAKE_PACKAGE_DIR} COMPONENT development)
# The prefix found from where the file lies, so that an install with
# --prefix DIR finds itself.
file(RELATIVE_PATH BTDX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/library/btdx.pc @ONLY CONTENT [[
prefix=${pcfiledir}/@BTDX_PC_TO_PREFIX@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: btdx
Description: Read, check, extract and write BTDX general-files archives
Version: @PROJECT_VERSION@
Libs: -L${libdir} -lbtdx
Libs.private: @BTDX_LIB_PRIVATE_LIBS@
Cflags: -I${includedir}
]])
install(FILES ${CMAKE_BINARY_DIR}/library/btdx.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
if(WIN32)
  # For other compilers' tools, which make their own import library of it.
  install(FILES ${CMAKE_BINARY_DIR}/library/btdx.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()
