# Link needs of the Windows implementation of src/platform.
target_compile_definitions(btdx_platform PUBLIC
  WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
target_link_libraries(btdx_platform PUBLIC shlwapi user32 gdi32 shell32)
# Every program stands alone: no runtime library beside the .exe.
add_link_options(-static -static-libgcc -static-libstdc++)
