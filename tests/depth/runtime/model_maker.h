// Tiny depth-like ONNX models made at test time by make_depth_model.py (python3-onnx).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace nuvra::depth::testing {

// Writes the model to `file` with the script's options ("--float16 --rank3", ...); false on failure.
inline bool make_depth_model(const std::filesystem::path& file, const std::string& options = {}) {
    const std::string command = std::string(NUVRA_TEST_PYTHON) + " '" + NUVRA_MAKE_DEPTH_MODEL + "' '" +
                                file.string() + "' " + options;
    return std::system(command.c_str()) == 0;
}

}  // namespace nuvra::depth::testing
