#include "native/display/outputs.h"

#include <algorithm>
#include <array>

#include <fmt/core.h>

#include "core/ascii.h"

namespace nuvra::native::display {
namespace pw = platform::window;

namespace {



void set_mode(OutputDescription& out, const pw::Rect& bounds, const std::optional<pw::DisplayMode>& mode) {
    if (!mode) return;
    out.has_mode = true;
    out.x = bounds.left;
    out.y = bounds.top;
    out.width = mode->width;
    out.height = mode->height;
    out.refresh_hz = mode->refresh_hz;
}

OutputDescription describe(const pw::OutputFacts& facts) {
    OutputDescription out;
    out.gdi_device_name = facts.name;
    out.connector = connector_name(facts.name);
    if (!facts.provider.empty()) out.adapter_name = facts.provider;
    out.token = facts.name;
    if (const auto edid = pw::read_edid(facts.edid)) {
        out.friendly_name = edid->monitor_name;
        out.manufacturer = edid->manufacturer;
        out.product_code = edid->product_code;
        if (edid->manufacturer)
            out.token = fmt::format("{}#{}{:04X}#{:08X}", facts.name, *edid->manufacturer, *edid->product_code, edid->serial);
    }
    set_mode(out, facts.bounds, facts.mode);
    if (facts.preferred) {
        out.preferred_width = facts.preferred->width;
        out.preferred_height = facts.preferred->height;
        out.preferred_refresh_hz = facts.preferred->refresh_hz;
    }
    out.primary = facts.primary;
    return out;
}

OutputDescription describe(const pw::DisplayInfo& display) {
    OutputDescription out;
    out.gdi_device_name = display.name;
    out.connector = "unknown";
    set_mode(out, display.bounds, display.mode);
    out.primary = display.primary;
    return out;
}

// The description whose picture covers most of `area`.
void mark_current(std::vector<OutputDescription>& outputs, const pw::Rect& area) {
    std::int64_t best_area = 0;
    OutputDescription* best = nullptr;
    for (OutputDescription& output : outputs) {
        if (!output.has_mode) continue;
        const pw::Overlap o = pw::overlap(area, pw::rect_at(output.x, output.y, output.width, output.height));
        const std::int64_t covered = o.width > 0 && o.height > 0 ? o.width * o.height : 0;
        if (covered > best_area) best = &output, best_area = covered;
    }
    if (best) best->current = true;
}

}  // namespace

std::string connector_name(std::string_view output_name) {
    // Most specific prefixes first: "eDP" before "DP".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kPrefixes{{
        {"eDP", "DisplayPort (embedded)"}, {"DP", "DisplayPort"}, {"DisplayPort", "DisplayPort"}, {"HDMI", "HDMI"},
        {"DVI", "DVI"}, {"VGA", "VGA"}, {"LVDS", "LVDS"}, {"Virtual", "Indirect (virtual)"}, {"XWAYLAND", "Indirect (virtual)"},
    }};
    for (const auto& [prefix, name] : kPrefixes)
        if (ascii::starts_with_nocase(output_name, prefix)) return std::string(name);
    return "unknown";
}

std::vector<OutputDescription> describe_outputs_from(const std::vector<pw::OutputFacts>& outputs,
                                                     const std::vector<pw::DisplayInfo>& displays,
                                                     const std::optional<pw::Rect>& window_display) {
    std::vector<OutputDescription> described;
    if (!outputs.empty()) {
        for (const pw::OutputFacts& facts : outputs) described.push_back(describe(facts));
    } else {
        for (const pw::DisplayInfo& display : displays) described.push_back(describe(display));
    }
    if (window_display) mark_current(described, *window_display);
    return described;
}

std::vector<OutputDescription> describe_outputs(const std::vector<pw::DisplayInfo>& displays,
                                                const std::optional<pw::Rect>& window_display) {
    return describe_outputs_from(pw::list_output_facts(), displays, window_display);
}

std::optional<std::string_view> display_hardware_id(std::string_view name) {
    const auto first = name.find('#');
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view rest = name.substr(first + 1);
    const std::string_view segment = rest.substr(0, rest.find('#'));
    if (segment.size() != 7) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i)
        if (!ascii::is_alpha(segment[i])) return std::nullopt;
    for (std::size_t i = 3; i < 7; ++i)
        if (ascii::hex_digit(segment[i]) < 0) return std::nullopt;
    return segment;
}

std::optional<std::size_t> find_display(std::string_view wanted, const std::vector<OutputDescription>& outputs) {
    if (wanted.empty()) return std::nullopt;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].token && ascii::iequals(*outputs[i].token, wanted)) return i;
    const auto id = display_hardware_id(wanted);
    if (!id) return std::nullopt;
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!outputs[i].token) continue;
        const auto other = display_hardware_id(*outputs[i].token);
        if (!other || !ascii::iequals(*other, *id)) continue;
        if (found) return std::nullopt;  // two monitors of the same model: neither is meant for sure
        found = i;
    }
    return found;
}

}  // namespace nuvra::native::display
