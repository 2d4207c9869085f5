#include "ui/format/track_labels.h"

#include <fmt/core.h>

#include "core/ascii.h"
#include "input/language/language.h"

namespace nuvra::ui {
namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii::to_upper(c);
    return out;
}

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

std::string codec_label(const TrackLabelFacts& track) {
    std::string label = upper(track.codec);
    if (track.detail) label = fmt::format("{} {}", label, *track.detail);
    return label;
}

std::string track_menu_label(const TrackLabelFacts& track) {
    std::string label = codec_label(track);
    if (present(track.language)) label = fmt::format("{} - {}", subtitle_language_label(*track.language), label);
    if (present(track.title)) label += " - " + *track.title;
    else if (track.bit_rate >= 1000) label += fmt::format(" - {} kbps", (track.bit_rate + 500) / 1000);
    if (track.number) label += fmt::format(" ({})", *track.number);
    return label;
}

std::string subtitle_language_label(std::string_view tag) {
    if (const auto language = input::lookup_language(tag)) return std::string(language->native_name);
    return upper(tag);
}

}  // namespace nuvra::ui
