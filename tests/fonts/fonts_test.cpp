// The font catalog lists the faces that fontconfig knows (compared with `fc-list`), resolves the
// generic families, scans once per process and hands out independent copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "fonts/fonts.h"
#include "logging/logging.h"

namespace nuvra::fonts {
namespace {

// file and face index of every TrueType/OpenType face, as fontconfig's own tool lists them.
std::set<std::pair<std::string, std::uint32_t>> faces_from_fc_list() {
    std::set<std::pair<std::string, std::uint32_t>> faces;
    FILE* pipe = popen("fc-list --format '%{file}\\t%{index}\\n'", "r");
    if (!pipe) return faces;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        const auto tab = text.find('\t');
        if (tab == std::string::npos) continue;
        const std::string file = text.substr(0, tab);
        std::string ext = file.substr(file.rfind('.') + 1);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != "ttf" && ext != "ttc" && ext != "otf" && ext != "otc") continue;
        faces.emplace(file, static_cast<std::uint32_t>(std::stoul(text.substr(tab + 1))));
    }
    pclose(pipe);
    return faces;
}

int catalog_read_lines() {
    int count = 0;
    for (const auto& line : log::read_log_ring()) count += line.find("font catalog read") != std::string::npos;
    return count;
}

TEST(FontCatalog, ListsTheFacesFontconfigKnowsAndScansOnce) {
    setenv("NUVRA_LOG", "nuvra::fonts=debug", 1);
    log::init_logging();

    const FontCatalog& catalog = font_catalog();
    const auto expected = faces_from_fc_list();
    ASSERT_FALSE(expected.empty()) << "no fonts installed: is fonts-dejavu-core present?";
    std::set<std::pair<std::string, std::uint32_t>> listed;
    for (const auto& face : catalog.faces) listed.emplace(face.file.string(), face.index);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(listed.size(), catalog.faces.size()) << "a face is listed twice";

    (void)font_catalog();
    const FontCatalog copy = font_catalog_snapshot();
    EXPECT_EQ(copy.faces.size(), catalog.faces.size());
    EXPECT_EQ(catalog_read_lines(), 1);
}

TEST(FontCatalog, DescribesDejaVuFacesAndGenericFamilies) {
    const FontCatalog& catalog = font_catalog();
    const FontFace* bold_mono = nullptr;
    const FontFace* sans = nullptr;
    for (const auto& face : catalog.faces) {
        if (face.families.empty()) continue;
        if (face.families[0] == "DejaVu Sans Mono" && face.style == "Bold") bold_mono = &face;
        if (face.families[0] == "DejaVu Sans" && face.style == "Book") sans = &face;
    }
    ASSERT_NE(bold_mono, nullptr);
    EXPECT_EQ(bold_mono->weight, 700);
    EXPECT_TRUE(bold_mono->is_monospace);
    EXPECT_EQ(bold_mono->slant, FontSlant::Normal);
    ASSERT_NE(sans, nullptr);
    EXPECT_EQ(sans->weight, 400);
    EXPECT_EQ(sans->stretch, 5);
    EXPECT_FALSE(sans->is_monospace);
    EXPECT_FALSE(catalog.generic.sans_serif.empty());
    EXPECT_FALSE(catalog.generic.monospace.empty());
    EXPECT_FALSE(catalog.locale.empty());
}

TEST(FontCatalog, SnapshotsAreIndependentCopies) {
    FontCatalog mine = font_catalog_snapshot();
    const std::size_t faces = font_catalog().faces.size();
    mine.faces.clear();
    mine.locale = "xx";
    EXPECT_EQ(font_catalog().faces.size(), faces);
    EXPECT_NE(font_catalog().locale, "xx");
}

TEST(FontLocale, PosixNamesBecomeLanguageTags) {
    EXPECT_EQ(bcp47_from_posix_locale("en_US.UTF-8"), "en-US");
    EXPECT_EQ(bcp47_from_posix_locale("de_CH.UTF-8@euro"), "de-CH");
    EXPECT_EQ(bcp47_from_posix_locale("fr"), "fr");
    EXPECT_EQ(bcp47_from_posix_locale("C.UTF-8"), std::nullopt);
    EXPECT_EQ(bcp47_from_posix_locale("POSIX"), std::nullopt);
    EXPECT_EQ(bcp47_from_posix_locale(""), std::nullopt);
}

TEST(FontLocale, WithoutALanguagePreferenceFallbackIsEnglish) {
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(v);
    EXPECT_EQ(preferred_locale(), "en-US");
    setenv("LANG", "C", 1);
    EXPECT_EQ(preferred_locale(), "en-US");
    setenv("LANG", "pt_BR.UTF-8", 1);
    EXPECT_EQ(preferred_locale(), "pt-BR");
    setenv("LANGUAGE", "ja_JP:en", 1);
    EXPECT_EQ(preferred_locale(), "ja-JP");
}

}  // namespace
}  // namespace nuvra::fonts
