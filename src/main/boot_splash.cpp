#include "main/boot_splash.h"

#include <atomic>

#include "logging/logging.h"

namespace nuvra::main {

namespace {
std::atomic<const SplashPicture*> g_boot_splash{nullptr};  // set once, never freed
std::atomic<bool> g_boot_splash_prepared{false};
}  // namespace

void prepare_boot_splash() {
    if (g_boot_splash_prepared.exchange(true)) return;
    auto picture = ui::baked::decode_png_rgba(ui::baked::logo_png());
    if (!picture) {
        NUVRA_LOG_WARN("nuvra::main::boot_splash", "boot_splash: logo PNG decode failed: {}", picture.error().text());
        return;
    }
    g_boot_splash.store(new SplashPicture(std::move(*picture)), std::memory_order_release);
}

const SplashPicture* boot_splash_picture() { return g_boot_splash.load(std::memory_order_acquire); }

}  // namespace nuvra::main
