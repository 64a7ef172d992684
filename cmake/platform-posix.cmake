# Link needs of the POSIX implementation of src/platform.
target_link_libraries(btdx_platform PUBLIC ${CMAKE_DL_LIBS})
