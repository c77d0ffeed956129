#pragma once

// What the tests that read the engine's own sources share: where the sources are, and a
// file's text.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qxtest {

inline const std::filesystem::path engine_dir = VANTREL_SOURCE_DIR;

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace qxtest
