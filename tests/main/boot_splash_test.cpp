// The compiled-in logo decodes to the 640 x 400 RGBA picture the window shows at start.
#include <gtest/gtest.h>

#include "main/boot_splash.h"

namespace nuvra::main {
namespace {

TEST(BootSplash, TheLogoDecodesOnceIntoTheSlot) {
    EXPECT_EQ(boot_splash_picture(), nullptr);
    prepare_boot_splash();
    const SplashPicture* picture = boot_splash_picture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 640u);
    EXPECT_EQ(picture->height, 400u);
    ASSERT_EQ(picture->rgba.size(), 640u * 400u * 4u);
    EXPECT_EQ(picture->rgba[3], 0xFF);  // opaque corner
    prepare_boot_splash();
    EXPECT_EQ(boot_splash_picture(), picture);
}

}  // namespace
}  // namespace nuvra::main
