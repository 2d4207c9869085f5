// Shared by the still-picture tests: a private cache folder (where the originals store puts its
// tile files) and a temporary folder for pictures made at test time, logging of
// nuvra::input at info level so that messages can be checked, and small picture helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "input/image/picture/picture.h"
#include "logging/logging.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::image::test {

using nuvra::test::read_bytes;
using nuvra::test::run_ffmpeg;
using nuvra::test::run_tool;
using nuvra::test::write_bytes;

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }

    std::filesystem::path file(const std::string& name) const { return files_.path() / name; }
    std::filesystem::path store_folder() const { return cache_.path() / "Nuvra"; }
    std::size_t tile_files() const {
        std::size_t count = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(store_folder(), ec))
            count += entry.path().extension() == ".tiles";
        return count;
    }
    std::size_t count_logged(const std::string& text) const { return log_.matching(text).size(); }
    bool logged(const std::string& text) const { return count_logged(text) > 0; }

    nuvra::test::TempDir cache_;
    nuvra::test::TempDir files_;
    nuvra::test::LogCapture log_;  // the lines logged since the test began
};

// Sample (x, y, channel) of an 8-bit picture.
inline int sample8(const Picture& picture, std::uint32_t x, std::uint32_t y, std::uint32_t channel) {
    return picture.as<std::uint8_t>()[(std::size_t{y} * picture.width + x) * channel_count(picture.layout) + channel];
}

}  // namespace nuvra::input::image::test
