# Checks against hostile archives: the sandbox shared by the fuzz target and
# the replay of its findings, the seed-corpus generators, and, configured
# with -DBTDX_FUZZ=ON and clang, the libFuzzer targets.
add_subdirectory(fuzz)
