# btdx-path, which the Windows installer and its uninstaller run to put the
# install folder on the PATH and take it off again (windows/installer.nsi).
# Its editing of the PATH's text is a library of its own, built on every
# system so that the tests hold it to a model of the entries; the program
# around it, which reads and writes the registry, is built for Windows.
add_library(btdx_path_list STATIC windows/path_helper/path_list.cc)
target_include_directories(btdx_path_list PUBLIC windows/path_helper)
if(WIN32)
  add_executable(btdx-path windows/path_helper/main.cc)
  target_include_directories(btdx-path PRIVATE src)
  # wmain: the folder arrives as the UTF-16 text it is. Stripped: it ships
  # inside the installer alone.
  target_link_options(btdx-path PRIVATE -municode -s)
  target_link_libraries(btdx-path PRIVATE btdx_path_list user32)
endif()
