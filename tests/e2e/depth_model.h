// A small depth model made at test time (depth = the picture's brightness), placed in the
// program's model folder with its verified record, as a user's proven model would be: the record
// names the catalogue row's digest with the file's size and time, as after a verified download,
// so the program takes the file without hashing it and never fetches the real one.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "depth/catalogue/depth_models.h"
#include "depth/runtime/model_maker.h"
#include "e2e/program_run.h"

namespace nuvra::test {

// The catalogue row the made model stands in for.
inline constexpr const char* kTestDepthModelId = "da-v2-small-fp16";

inline void place_depth_model(const ProgramFolders& folders) {
    const depth::catalogue::ModelFile* row = depth::catalogue::find_model_by_id(kTestDepthModelId);
    ASSERT_NE(row, nullptr);
    const fs::path models = folders.config / "Nuvra" / "models";
    fs::create_directories(models);
    const fs::path model = models / (std::string(kTestDepthModelId) + ".onnx");
    ASSERT_TRUE(depth::testing::make_depth_model(model));
    struct stat info{};
    ASSERT_EQ(::stat(model.c_str(), &info), 0);
    const std::uint64_t modified = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1'000'000'000ull +
                                   static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
    std::ofstream(models / "verified.json") << R"({")" << kTestDepthModelId << R"(": {"len": )" << fs::file_size(model)
                                            << R"(, "modified_ns": )" << modified << R"(, "sha256": ")" << row->sha256 << R"("}})";
}

}  // namespace nuvra::test
