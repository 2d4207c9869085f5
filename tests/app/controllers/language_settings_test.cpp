#include <gtest/gtest.h>

#include "app/controllers/language_settings.h"

namespace nuvra::app::controllers {
namespace {

TEST(LanguageSettingsTest, OnlyExactKnownTagsMakeAChoice) {
    EXPECT_EQ(language_choice("en"), 0u);
    EXPECT_EQ(language_choice("zh-Hans"), 5u);
    EXPECT_EQ(language_choice("ja"), 8u);
    for (std::string_view none : {"auto", "", "ZH-HANS", "zh-hans", "en-US", "EN", " de"})
        EXPECT_EQ(language_choice(none), std::nullopt) << none;
}

}  // namespace
}  // namespace nuvra::app::controllers
