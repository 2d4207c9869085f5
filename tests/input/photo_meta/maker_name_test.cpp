#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "input/photo_meta/maker_name.h"

namespace nuvra::input::photo_meta {
namespace {

TEST(ShortMakerName, StopsAtTheFirstCompanyWord) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(short_maker_name("Apple Inc."), Words{"Apple"});
    EXPECT_EQ(short_maker_name("NIKON CORPORATION"), Words{"NIKON"});
    EXPECT_EQ(short_maker_name("Imaging Works"), Words{});
    EXPECT_EQ(short_maker_name("Fujifilm"), Words{"Fujifilm"});
    EXPECT_EQ(short_maker_name("  Leica\u3000Camera AG"), (Words{"Leica", "Camera"}));
}

}  // namespace
}  // namespace nuvra::input::photo_meta
