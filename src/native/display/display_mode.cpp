#include "native/display/display_mode.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "core/thread.h"
#include "logging/logging.h"

namespace nuvra::native::display {
namespace {

constexpr const char* kLogTarget = "nuvra::native::display::display_mode";

struct DisplayCloser {
    void operator()(::Display* display) const { XCloseDisplay(display); }
};
struct ResourcesFree {
    void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct OutputInfoFree {
    void operator()(XRROutputInfo* info) const { XRRFreeOutputInfo(info); }
};
struct CrtcInfoFree {
    void operator()(XRRCrtcInfo* info) const { XRRFreeCrtcInfo(info); }
};
using DisplayPtr = std::unique_ptr<::Display, DisplayCloser>;
using ResourcesPtr = std::unique_ptr<XRRScreenResources, ResourcesFree>;
using OutputInfoPtr = std::unique_ptr<XRROutputInfo, OutputInfoFree>;
using CrtcInfoPtr = std::unique_ptr<XRRCrtcInfo, CrtcInfoFree>;

// One connection with RandR 1.2 or later, the screen's resources and the named output.
struct Connection {
    DisplayPtr display;
    ::Window root = 0;
    ResourcesPtr resources;
    RROutput output = 0;
    OutputInfoPtr info;
};

Result<Connection> connect(std::string_view output) {
    Connection c;
    c.display.reset(XOpenDisplay(nullptr));
    if (!c.display) return fail("display modes: no X server to change modes on");
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(c.display.get(), &event_base, &error_base) || !XRRQueryVersion(c.display.get(), &major, &minor) ||
        (major == 1 && minor < 2))
        return fail("display modes: the X server has no RandR 1.2");
    c.root = DefaultRootWindow(c.display.get());
    c.resources.reset(XRRGetScreenResources(c.display.get(), c.root));
    if (!c.resources) return fail("display modes: the screen's resources cannot be read");
    for (int i = 0; i < c.resources->noutput; ++i) {
        OutputInfoPtr info(XRRGetOutputInfo(c.display.get(), c.resources.get(), c.resources->outputs[i]));
        if (!info || std::string_view(info->name, static_cast<std::size_t>(info->nameLen)) != output) continue;
        if (info->connection != RR_Connected) break;
        c.output = c.resources->outputs[i];
        c.info = std::move(info);
        return c;
    }
    return fail(fmt::format("display modes: {} is not a connected output", output));
}

std::uint32_t refresh_mhz_of(const XRRModeInfo& mode) {
    if (mode.hTotal == 0 || mode.vTotal == 0) return 0;
    const double mhz = static_cast<double>(mode.dotClock) * 1000.0 / (static_cast<double>(mode.hTotal) * mode.vTotal);
    return static_cast<std::uint32_t>(std::lround(mhz));
}

const XRRModeInfo* mode_info(const XRRScreenResources& resources, RRMode id) {
    for (int i = 0; i < resources.nmode; ++i)
        if (resources.modes[i].id == id) return &resources.modes[i];
    return nullptr;
}

bool output_has_edid(::Display* display, RROutput output) {
    const Atom edid = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    if (edid == None) return false;
    unsigned char* data = nullptr;
    int format = 0;
    unsigned long items = 0, after = 0;
    Atom type = None;
    const bool found = XRRGetOutputProperty(display, output, edid, 0, 1, False, False, AnyPropertyType, &type, &format,
                                            &items, &after, &data) == Success &&
                       items > 0;
    if (data) XFree(data);
    return found;
}

// Catches the X errors of the calls made while it lives (Xlib's own handler would end the
// process); the handler is the process's, so it is put back at once.
thread_local int g_x_error_code = 0;
int record_x_error(::Display*, XErrorEvent* event) {
    g_x_error_code = event->error_code;
    return 0;
}
class XErrorTrap {
public:
    explicit XErrorTrap(::Display* display) : display_(display), previous_(XSetErrorHandler(record_x_error)) {
        g_x_error_code = 0;
    }
    ~XErrorTrap() { XSetErrorHandler(previous_); }
    // Flushes the requests and says which error came back (0: none).
    int sync() {
        XSync(display_, False);
        return g_x_error_code;
    }

private:
    ::Display* display_;
    int (*previous_)(::Display*, XErrorEvent*);
};

std::string custom_mode_name(const CustomTiming& timing) {
    return fmt::format("{}x{}@{}mHz-nuvra", timing.width, timing.height, timing.refresh_mhz);
}

RRMode find_mode_named(const XRRScreenResources& resources, const std::string& name) {
    for (int i = 0; i < resources.nmode; ++i)
        if (resources.modes[i].name && name == resources.modes[i].name) return resources.modes[i].id;
    return None;
}

// Grows the screen so that the CRTC at (x, y) fits a mode of width x height.
void grow_screen_for(::Display* display, ::Window root, int x, int y, std::uint32_t width, std::uint32_t height) {
    const int screen = DefaultScreen(display);
    const int now_w = DisplayWidth(display, screen), now_h = DisplayHeight(display, screen);
    const int want_w = std::max<int>(now_w, x + static_cast<int>(width));
    const int want_h = std::max<int>(now_h, y + static_cast<int>(height));
    if (want_w == now_w && want_h == now_h) return;
    const int mm_w = std::max(1, DisplayWidthMM(display, screen) * want_w / std::max(now_w, 1));
    const int mm_h = std::max(1, DisplayHeightMM(display, screen) * want_h / std::max(now_h, 1));
    XRRSetScreenSize(display, root, want_w, want_h, mm_w, mm_h);
}

// Shrinks the screen to the outputs' pictures again after a mode got smaller (a larger one grew it).
void fit_screen_to_crtcs(::Display* display, ::Window root) {
    ResourcesPtr resources(XRRGetScreenResources(display, root));
    if (!resources) return;
    int width = 0, height = 0;
    for (int i = 0; i < resources->ncrtc; ++i) {
        CrtcInfoPtr crtc{XRRGetCrtcInfo(display, resources.get(), resources->crtcs[i])};
        if (!crtc || crtc->mode == None) continue;
        width = std::max(width, crtc->x + static_cast<int>(crtc->width));
        height = std::max(height, crtc->y + static_cast<int>(crtc->height));
    }
    const int screen = DefaultScreen(display);
    const int now_w = DisplayWidth(display, screen), now_h = DisplayHeight(display, screen);
    if (width <= 0 || height <= 0 || width > now_w || height > now_h || (width == now_w && height == now_h)) return;
    const int mm_w = std::max(1, DisplayWidthMM(display, screen) * width / std::max(now_w, 1));
    const int mm_h = std::max(1, DisplayHeightMM(display, screen) * height / std::max(now_h, 1));
    XRRSetScreenSize(display, root, width, height, mm_w, mm_h);
}

}  // namespace

std::string mode_text_hz(std::uint32_t width, std::uint32_t height, std::uint32_t refresh_hz) {
    return fmt::format("{}x{}@{}Hz", width, height, refresh_hz);
}

std::string mode_text_mhz(std::uint32_t width, std::uint32_t height, std::uint32_t refresh_mhz) {
    return fmt::format("{}x{}@{} mHz", width, height, refresh_mhz);
}

Result<OutputModes> read_output_modes(std::string_view output) {
    auto c = connect(output);
    if (!c) return std::unexpected(c.error());
    OutputModes facts;
    facts.output = std::string(output);
    for (int m = 0; m < c->info->nmode; ++m)
        if (const XRRModeInfo* mode = mode_info(*c->resources, c->info->modes[m]))
            facts.modes.push_back({mode->width, mode->height, refresh_mhz_of(*mode)});
    if (c->info->crtc != None) {
        if (CrtcInfoPtr crtc{XRRGetCrtcInfo(c->display.get(), c->resources.get(), c->info->crtc)}) {
            facts.x = crtc->x;
            facts.y = crtc->y;
            if (const XRRModeInfo* mode = mode_info(*c->resources, crtc->mode))
                facts.current = CandidateMode{mode->width, mode->height, refresh_mhz_of(*mode)};
        }
    }
    facts.has_edid = output_has_edid(c->display.get(), c->output);
    return facts;
}

bool apply_display_mode(std::string_view output, const DisplayModeRequest& request) {
    if (request.width == 0 || request.height == 0) {
        NUVRA_LOG_WARN(kLogTarget, "display mode: refusing a zero-sized mode");
        return false;
    }
    const std::string wanted = mode_text_hz(request.width, request.height, request.refresh_hz);
    auto c = connect(output);
    if (!c) {
        NUVRA_LOG_WARN_F(kLogTarget, ({{"display", std::string(output)}}), "{} ({} not set)", c.error().text(), wanted);
        return false;
    }
    RRMode chosen = None;
    for (int m = 0; m < c->info->nmode && chosen == None; ++m) {
        const XRRModeInfo* mode = mode_info(*c->resources, c->info->modes[m]);
        if (!mode || mode->width != request.width || mode->height != request.height) continue;
        if (request.refresh_hz == 0 || (refresh_mhz_of(*mode) + 500) / 1000 == request.refresh_hz) chosen = mode->id;
    }
    if (chosen == None || c->info->crtc == None) {
        NUVRA_LOG_WARN_F(kLogTarget, ({{"display", std::string(output)}}), "display mode: the output lists no {}", wanted);
        return false;
    }
    CrtcInfoPtr crtc{XRRGetCrtcInfo(c->display.get(), c->resources.get(), c->info->crtc)};
    if (!crtc) return false;
    XErrorTrap trap(c->display.get());
    XGrabServer(c->display.get());
    grow_screen_for(c->display.get(), c->root, crtc->x, crtc->y, request.width, request.height);
    const Status status = XRRSetCrtcConfig(c->display.get(), c->resources.get(), c->info->crtc, CurrentTime, crtc->x, crtc->y,
                                           chosen, crtc->rotation, crtc->outputs, crtc->noutput);
    if (status == RRSetConfigSuccess) fit_screen_to_crtcs(c->display.get(), c->root);
    XUngrabServer(c->display.get());
    if (const int error = trap.sync(); error != 0 || status != RRSetConfigSuccess) {
        NUVRA_LOG_WARN_F(kLogTarget, ({{"display", std::string(output)}}), "XRRSetCrtcConfig returned {} for {}", status, wanted);
        return false;
    }
    NUVRA_LOG_INFO_F(kLogTarget, ({{"display", std::string(output)}}), "display mode set to {}", wanted);
    return true;
}

Result<void> add_custom_mode(std::string_view output, const CustomTiming& timing) {
    auto c = connect(output);
    if (!c) return std::unexpected(c.error());
    std::string name = custom_mode_name(timing);
    RRMode mode = find_mode_named(*c->resources, name);
    if (mode == None) {
        XRRModeInfo info{};
        info.width = timing.width;
        info.height = timing.height;
        info.dotClock = static_cast<unsigned long>(timing.pixel_clock_10khz) * 10000ul;
        info.hSyncStart = timing.width + timing.h_front_porch;
        info.hSyncEnd = info.hSyncStart + timing.h_sync;
        info.hTotal = timing.h_total;
        info.vSyncStart = timing.height + timing.v_front_porch;
        info.vSyncEnd = info.vSyncStart + timing.v_sync;
        info.vTotal = timing.v_total;
        info.name = name.data();
        info.nameLength = static_cast<unsigned int>(name.size());
        XErrorTrap trap(c->display.get());
        mode = XRRCreateMode(c->display.get(), c->root, &info);
        if (const int error = trap.sync(); error != 0 || mode == None)
            return fail(fmt::format("XRRCreateMode refused {} (X error {})", name, error));
    }
    XErrorTrap trap(c->display.get());
    XRRAddOutputMode(c->display.get(), c->output, mode);
    if (const int error = trap.sync(); error != 0)
        return fail(fmt::format("XRRAddOutputMode refused {} (X error {})", name, error));
    return {};
}

void remove_custom_mode(std::string_view output, const CustomTiming& timing) {
    auto c = connect(output);
    if (!c) return;
    const RRMode mode = find_mode_named(*c->resources, custom_mode_name(timing));
    if (mode == None) return;
    XErrorTrap trap(c->display.get());
    XRRDeleteOutputMode(c->display.get(), c->output, mode);
    XRRDestroyMode(c->display.get(), mode);
    if (const int error = trap.sync(); error != 0)
        NUVRA_LOG_WARN(kLogTarget, "display mode: the custom mode stayed on {} (X error {})", output, error);
}

std::optional<std::string> mode_change_text(std::string_view output, const std::optional<CandidateMode>& before,
                                            const std::optional<CandidateMode>& after) {
    if (before == after) return std::nullopt;
    const auto text = [](const std::optional<CandidateMode>& mode) {
        return mode ? mode_text_hz(mode->width, mode->height, (mode->refresh_mhz + 500) / 1000) : std::string("no picture");
    };
    return fmt::format("{} now runs {}, was {}", output, text(after), text(before));
}

void start_display_mode_watch(std::string output) {
    auto watch = NamedThread::start("display-mode-watch", [output = std::move(output)](std::stop_token stop) {
        using namespace std::chrono;
        const auto start = steady_clock::now();
        auto read = [&] {
            auto modes = read_output_modes(output);
            return modes ? modes->current : std::nullopt;
        };
        std::optional<CandidateMode> last = read();
        while (!stop.stop_requested() && steady_clock::now() - start < seconds(10)) {
            std::this_thread::sleep_for(milliseconds(100));
            const std::optional<CandidateMode> now = read();
            if (const auto change = mode_change_text(output, last, now))
                NUVRA_LOG_INFO_F(kLogTarget,
                                 ({{"after_ms", duration_cast<milliseconds>(steady_clock::now() - start).count()},
                                   {"phase", "since the handback"}}),
                                 "display mode read anew: {}", *change);
            last = now;
        }
    });
    if (!watch) {
        NUVRA_LOG_WARN(kLogTarget, "display mode: the watch after the handback did not start: {}", watch.error().text());
        return;
    }
    watch->detach();  // ends by itself within 10 s
}

}  // namespace nuvra::native::display
