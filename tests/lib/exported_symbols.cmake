# The functions that leave the shared library are exactly those that the C
# interface's header declares, and those of the list the linker is given:
#   cmake -DLIBRARY=... -DHEADER=... -DEXPORTS=... -DNM=... -P exported_symbols.cmake
# On an ELF library `nm -D` tells them; on a DLL, objdump's export table.
file(STRINGS ${EXPORTS} listed)
list(SORT listed)

file(READ ${HEADER} header)
string(REGEX MATCHALL "BTDX_EXPORT [^;(]*[ *](btdx_[a-z0-9_]+)\\(" declarations "${header}")
set(declared)
foreach(declaration ${declarations})
  string(REGEX REPLACE ".*[ *](btdx_[a-z0-9_]+)\\($" "\\1" name "${declaration}")
  list(APPEND declared ${name})
endforeach()
list(SORT declared)

if(DLL)
  execute_process(COMMAND ${NM} -p ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
  # The export table's names, up to the blank line that ends it.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n[^\n]+(\n[^\n]+)*" table "${table}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\][ \t]+[A-Za-z_][A-Za-z0-9_]*" rows "${table}")
  set(exported)
  foreach(row ${rows})
    string(REGEX REPLACE "^\\[ *[0-9]+\\][ \t]+" "" name "${row}")
    list(APPEND exported ${name})
  endforeach()
else()
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
  string(REPLACE "\n" ";" rows "${table}")
  set(exported)
  foreach(row ${rows})
    # Functions and data alike: anything defined leaves the library.
    if(row MATCHES "^[0-9a-f]+ [A-Za-z] ([^@ ]+)")
      set(name ${CMAKE_MATCH_1})
      if(NOT row MATCHES " A ")  # the version node itself
        list(APPEND exported ${name})
      endif()
    endif()
  endforeach()
endif()
if(failed)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
list(SORT exported)

if(NOT declared STREQUAL listed)
  message(FATAL_ERROR "the header declares\n  ${declared}\nthe list of exports holds\n  ${listed}")
endif()
if(NOT exported STREQUAL listed)
  message(FATAL_ERROR "the library exports\n  ${exported}\nthe list of exports holds\n  ${listed}")
endif()
list(LENGTH exported count)
message(STATUS "${count} functions exported, as declared")
