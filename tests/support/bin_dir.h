// Where the test executable sits: the build root, beside the programs a test starts.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

inline std::string BinDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

} // namespace testing_support
