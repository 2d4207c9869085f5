// Helpers shared by the settings tests: reading snapshots from JSON text, capturing log lines.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "logging/logging.h"
#include "support/log_capture.h"
#include "settings/internal/json.h"
#include "settings/internal/snapshot_json.h"

namespace nuvra::settings::test {

using internal::Json;

// The log lines written after this object was made, with the settings store's lines picked out.
class LogCapture : public nuvra::test::LogCapture {
public:
    // Lines of the settings store that contain `text`.
    std::vector<std::string> matching(std::string_view text) const {
        std::vector<std::string> found;
        for (auto& line : lines())
            if (line.find("nuvra::settings") != std::string::npos && line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }
    bool has(std::string_view text) const { return !matching(text).empty(); }
    std::size_t settings_lines() const { return matching("").size(); }
};

// The generic rejection line of one key.
inline std::string rejection(std::string_view key, std::string_view reason) {
    return "settings field `" + std::string(key) + "` rejected (" + std::string(reason) + "); using default";
}

inline SettingsSnapshot read_text(std::string_view json_text) {
    return internal::settings_from_json(Json::parse(json_text));
}

// The snapshot's written object (before defaults are left out).
inline Json written(const SettingsSnapshot& settings) {
    auto object = internal::settings_to_json_object(settings);
    EXPECT_TRUE(object) << object.error().text();
    return object ? *object : Json();
}

// One key as a file holds it, and what comes of it: the JSON the read snapshot writes under the
// same key (after normalisation and rounding; "-" when left out) and the one settings warning
// expected, given by a distinctive part of its text ("" when none is expected).
struct KeyCase {
    std::string key;
    std::string input;
    std::string written;
    std::string log = "";
};

inline void check_key_cases(const std::vector<KeyCase>& cases) {
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key + ": " + c.input);
        LogCapture log;
        const Json object = written(read_text("{\"" + c.key + "\": " + c.input + "}"));
        if (c.written == "-") {
            EXPECT_FALSE(object.contains(c.key)) << object.dump();
        } else {
            ASSERT_TRUE(object.contains(c.key));
            EXPECT_TRUE(internal::same_json(object.at(c.key), Json::parse(c.written)))
                << "written " << object.at(c.key).dump() << ", expected " << c.written;
        }
        if (c.log.empty()) {
            EXPECT_EQ(log.settings_lines(), 0u) << testing::PrintToString(log.lines());
        } else {
            EXPECT_TRUE(log.has(c.log)) << testing::PrintToString(log.lines());
        }
    }
}

// A JSON array of `count` strings, `prefix` followed by 0, 1, ...
inline std::string string_array(int count, std::string_view prefix) {
    Json array = Json::array();
    for (int i = 0; i < count; ++i) array.push_back(std::string(prefix) + std::to_string(i));
    return array.dump();
}

// The written form of keys of a file that lacks them: their defaults.
inline void check_written_defaults(const std::vector<std::pair<std::string, std::string>>& keys) {
    const Json object = written(read_text("{}"));
    for (const auto& [key, value] : keys) {
        if (value == "-") {
            EXPECT_FALSE(object.contains(key)) << key;
            continue;
        }
        ASSERT_TRUE(object.contains(key)) << key;
        EXPECT_TRUE(internal::same_json(object.at(key), Json::parse(value))) << key << ": " << object.at(key).dump();
    }
}

inline void write_file(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace nuvra::settings::test
