// The fuzz targets' seeds and findings, replayed by the tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace btdx::testing {

// Every file in the named folders of fuzz/, sorted.
std::vector<std::filesystem::path> FuzzSeeds(std::initializer_list<const char*> folders);

// A test name made of the seed's folder and file name.
std::string SeedTestName(const ::testing::TestParamInfo<std::filesystem::path>& info);

}  // namespace btdx::testing
