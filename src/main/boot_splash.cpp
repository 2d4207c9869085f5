#include "main/boot_splash.h"

#include <png.h>

#include <atomic>

#include <fmt/core.h>

#include "logging/logging.h"

namespace nuvra::main {

// The logo's PNG bytes, generated from assets/logo/boot_splash.png at build time.
extern const std::uint8_t kBootSplashPng[];
extern const std::size_t kBootSplashPngSize;

namespace {
std::atomic<const SplashPicture*> g_boot_splash{nullptr};  // set once, never freed
std::atomic<bool> g_boot_splash_prepared{false};
}  // namespace

Result<SplashPicture> decode_png_rgba(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return fail(ErrorKind::InvalidData, image.message);
    image.format = PNG_FORMAT_RGBA;
    SplashPicture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        const std::string reason = image.message;
        png_image_free(&image);
        return fail(ErrorKind::InvalidData, reason);
    }
    return picture;
}

void prepare_boot_splash() {
    if (g_boot_splash_prepared.exchange(true)) return;
    auto picture = decode_png_rgba({kBootSplashPng, kBootSplashPngSize});
    if (!picture) {
        NUVRA_LOG_WARN("nuvra::main::boot_splash", "boot_splash: logo PNG decode failed: {}", picture.error().text());
        return;
    }
    g_boot_splash.store(new SplashPicture(std::move(*picture)), std::memory_order_release);
}

const SplashPicture* boot_splash_picture() { return g_boot_splash.load(std::memory_order_acquire); }

}  // namespace nuvra::main
