// The release server's version file: the top-level record and the per-platform release records.
#include <gtest/gtest.h>

#include "update_check/update_check.h"

namespace nuvra::update_check::test {
namespace {

TEST(ReleaseRecord, PlatformRecordsInTheirShapes) {
    struct Case {
        const char* text;
        std::optional<PlatformReleases> platforms;
    };
    const PlatformRelease both{"4.3.0", "https://example.com/d"};
    const std::vector<Case> cases{
        {R"({"platforms": null})", std::nullopt},
        {R"({"platforms": {}})", PlatformReleases{}},
        {R"({"platforms": {"linux": {}}})", PlatformReleases{{"linux", {}}}},
        {R"({"platforms": {"linux": {"version": null, "url": null}}})", PlatformReleases{{"linux", {}}}},
        {R"({"platforms": {"linux": {"x": [1, {"y": [null]}], "version": "4.3.0", "url": "https://example.com/d"}}})",
         PlatformReleases{{"linux", both}}},
        {R"({"platforms": {"linux": ["4.3.0", "https://example.com/d"]}})", PlatformReleases{{"linux", both}}},
        {R"({"platforms": {"linux": {"version": "1.0.0"}, "linux": {"version": "2.0.0"}}})",
         PlatformReleases{{"linux", {"2.0.0", std::nullopt}}}},
        {R"({"platforms": {"Linux": {"version": ""}, "linux": {}}})", PlatformReleases{{"Linux", {"", std::nullopt}}, {"linux", {}}}},
        {R"(["4.2.0", null, {"linux": {}}])", PlatformReleases{{"linux", {}}}},
    };
    for (const Case& c : cases) {
        auto payload = read_version_payload(c.text);
        ASSERT_TRUE(payload) << c.text << ": " << payload.error().text();
        EXPECT_EQ(payload->platforms, c.platforms) << c.text;
    }
}

TEST(ReleaseRecord, RefusedFilesSayWhy) {
    struct Case {
        const char* text;
        const char* reason;
    };
    const std::vector<Case> cases{
        {R"({"platforms": []})", "invalid type: sequence, expected a map"},
        {R"({"platforms": {"linux": {"url": null, "url": "https://a"}}})", "duplicate field `url`"},
        {R"({"platforms": {"linux": []}})", "invalid length 0, expected struct PlatformRelease with 2 elements"},
        {R"({"platforms": {"linux": ["4.3.0"]}})", "invalid length 1, expected struct PlatformRelease with 2 elements"},
        {R"({"platforms": {"linux": ["4.3.0", "u", "x"]}})", "third element"},
        {R"({"platforms": {"linux": "4.3.0"}})", "invalid type: string \"4.3.0\", expected struct PlatformRelease"},
        {R"({"platforms": {"linux": null}})", "invalid type: null, expected struct PlatformRelease"},
        {R"({"platforms": {"linux": {"version": 4}}})", "invalid type: integer `4`, expected a string"},
        {R"({"platforms": {"linux": {"x": [1,}}})", "parse error"},
        {R"({"version": "1.0.0", "version": "2.0.0"})", "duplicate field `version`"},
        {"\xEF\xBB\xBF{}", "byte-order mark"},
        {R"({"version": "1.0.0"} x)", "parse error"},
    };
    for (const Case& c : cases) {
        auto payload = read_version_payload(c.text);
        ASSERT_FALSE(payload) << c.text;
        EXPECT_NE(payload.error().text().find(c.reason), std::string::npos) << c.text << ": " << payload.error().text();
    }
    std::string deep(200, '[');
    deep += std::string(200, ']');
    EXPECT_FALSE(read_version_payload(R"({"x": )" + deep + "}"));
}

}  // namespace
}  // namespace nuvra::update_check::test
