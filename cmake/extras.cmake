# Checks against hostile archives: the sandbox shared by the fuzz target and
# the replay of its findings, the seed-corpus generator, and, configured with
# -DBTDX_FUZZ=ON and clang, the libFuzzer target fuzz_unpack.
option(BTDX_FUZZ "Build the libFuzzer target fuzz_unpack (needs clang)" OFF)
add_subdirectory(fuzz)
