#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>

#include "platform/window/outputs.h"

namespace nuvra::platform::window {
namespace {

constexpr std::uint8_t kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

std::uint32_t refresh_of(const XRRModeInfo& mode) {
    if (mode.hTotal == 0 || mode.vTotal == 0) return 0;
    const double hz = static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * mode.vTotal);
    return static_cast<std::uint32_t>(std::lround(hz));
}

const XRRModeInfo* find_mode(const XRRScreenResources& resources, RRMode id) {
    for (int i = 0; i < resources.nmode; ++i)
        if (resources.modes[i].id == id) return &resources.modes[i];
    return nullptr;
}

std::vector<std::uint8_t> read_edid_property(::Display* display, RROutput output) {
    const Atom edid_atom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    if (edid_atom == None) return {};
    unsigned char* data = nullptr;
    int format = 0;
    unsigned long items = 0, after = 0;
    Atom type = None;
    std::vector<std::uint8_t> edid;
    if (XRRGetOutputProperty(display, output, edid_atom, 0, 256, False, False, AnyPropertyType, &type, &format,
                             &items, &after, &data) == Success && data && format == 8)
        edid.assign(data, data + items);
    if (data) XFree(data);
    return edid;
}

std::string provider_of(::Display* display, XRRScreenResources* resources, RRCrtc crtc) {
    XRRProviderResources* providers = XRRGetProviderResources(display, DefaultRootWindow(display));
    std::string name;
    for (int p = 0; providers && p < providers->nproviders && name.empty(); ++p) {
        XRRProviderInfo* info = XRRGetProviderInfo(display, resources, providers->providers[p]);
        if (!info) continue;
        for (int c = 0; c < info->ncrtcs; ++c)
            if (info->crtcs[c] == crtc && info->name) name = info->name;
        XRRFreeProviderInfo(info);
    }
    if (providers) XRRFreeProviderResources(providers);
    return name;
}

OutputFacts facts_of(::Display* display, XRRScreenResources* resources, XRROutputInfo& info, RROutput output,
                     RROutput primary) {
    OutputFacts facts;
    facts.name.assign(info.name, static_cast<std::size_t>(info.nameLen));
    facts.primary = output == primary;
    facts.edid = read_edid_property(display, output);
    if (info.npreferred > 0)
        if (const XRRModeInfo* preferred = find_mode(*resources, info.modes[0]))
            facts.preferred = DisplayMode{preferred->width, preferred->height, refresh_of(*preferred)};
    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info.crtc)) {
        facts.bounds = rect_at(crtc->x, crtc->y, crtc->width, crtc->height);
        if (const XRRModeInfo* mode = find_mode(*resources, crtc->mode))
            facts.mode = DisplayMode{crtc->width, crtc->height, refresh_of(*mode)};
        XRRFreeCrtcInfo(crtc);
    }
    facts.provider = provider_of(display, resources, info.crtc);
    return facts;
}

}  // namespace

std::vector<OutputFacts> list_output_facts() {
    std::vector<OutputFacts> outputs;
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) return outputs;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XRRQueryExtension(display, &event_base, &error_base) && XRRQueryVersion(display, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 3))) {
        const ::Window root = DefaultRootWindow(display);
        if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root)) {
            const RROutput primary = XRRGetOutputPrimary(display, root);
            for (int i = 0; i < resources->noutput; ++i) {
                XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
                if (!info) continue;
                if (info->connection == RR_Connected && info->crtc != None)
                    outputs.push_back(facts_of(display, resources, *info, resources->outputs[i], primary));
                XRRFreeOutputInfo(info);
            }
            XRRFreeScreenResources(resources);
        }
    }
    XCloseDisplay(display);
    return outputs;
}

std::optional<EdidFacts> read_edid(const std::vector<std::uint8_t>& edid) {
    if (edid.size() < 128 || !std::equal(std::begin(kEdidHeader), std::end(kEdidHeader), edid.begin()))
        return std::nullopt;
    EdidFacts facts;
    const unsigned id = (static_cast<unsigned>(edid[8]) << 8) | edid[9];
    std::string letters;
    for (const unsigned shift : {10u, 5u, 0u}) {
        const unsigned letter = (id >> shift) & 0x1F;
        if (letter < 1 || letter > 26) break;
        letters += static_cast<char>('A' + letter - 1);
    }
    if (letters.size() == 3) {  // the product code counts only beside a readable maker
        facts.manufacturer = letters;
        facts.product_code = static_cast<std::uint16_t>(edid[10] | (edid[11] << 8));
    }
    facts.serial = edid[12] | (edid[13] << 8) | (edid[14] << 16) | (static_cast<std::uint32_t>(edid[15]) << 24);
    for (std::size_t d = 54; d + 18 <= 126; d += 18) {
        if (edid[d] != 0 || edid[d + 1] != 0 || edid[d + 2] != 0 || edid[d + 3] != 0xFC) continue;
        std::string name(edid.begin() + static_cast<std::ptrdiff_t>(d + 5), edid.begin() + static_cast<std::ptrdiff_t>(d + 18));
        name = name.substr(0, name.find('\n'));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        if (!name.empty()) facts.monitor_name = name;
    }
    return facts;
}

}  // namespace nuvra::platform::window
