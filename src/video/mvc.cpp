#include "video/mvc.h"

#include <dlfcn.h>

#include <array>
#include <mutex>
#include <system_error>

#include "logging/logging.h"

namespace nuvra::video {
namespace {

constexpr const char* kLogTarget = "nuvra::video";

// The entries of edge264's C interface the MVC route needs.
constexpr std::array<const char*, 6> kEdge264Entries{"edge264_alloc",     "edge264_decode_NAL",   "edge264_get_frame",
                                                     "edge264_return_frame", "edge264_flush", "edge264_free"};

bool load_edge264() {
    for (const char* name : {"libedge264.so.1", "libedge264.so"}) {
        void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) continue;
        bool is_complete = true;
        for (const char* entry : kEdge264Entries) is_complete = is_complete && dlsym(handle, entry) != nullptr;
        if (is_complete) return true;  // stays loaded for the process
        NUVRA_LOG_WARN(kLogTarget, "mvc: {} lacks entries the MVC decoder needs", name);
        dlclose(handle);
    }
    return false;
}

bool is_bluray_folder(const std::string& locator) {
    std::error_code ec;
    const std::filesystem::path root(locator);
    return std::filesystem::is_directory(root / "BDMV", ec) || root.filename() == "BDMV";
}

}  // namespace

bool is_mvc_decoder_available() {
    static std::once_flag once;
    static bool is_available = false;
    std::call_once(once, [] { is_available = load_edge264(); });
    return is_available;
}

std::expected<std::unique_ptr<DecoderBackend>, VideoOpenError> open_disc_or_stream_backend(
    const SourceOpener& opener, const DecodeOptions& options, std::shared_ptr<audio::bridge::AudioBridge> bridge) {
    if (!opener.bluray_title && !is_bluray_folder(opener.request.locator)) {
        return open_file_backend(opener.request, options, std::move(bridge));
    }
    std::filesystem::path root(opener.request.locator);
    if (root.filename() == "BDMV") root = root.parent_path();
    const BlurayTitleChoice choice = opener.bluray_title.value_or(BlurayMainTitle{});
    auto backend = open_bluray_backend(root, choice, options, std::move(bridge));
    if (backend && !is_mvc_decoder_available()) {
        NUVRA_LOG_INFO(kLogTarget, "mvc: no MVC decoder installed; a 3D title plays its base view");
    }
    return backend;
}

}  // namespace nuvra::video
