#include "ui/anchor.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/replace_file.h"
#include "logging/logging.h"

namespace nuvra::ui {
namespace {

constexpr const char* kLogTarget = "nuvra::ui::anchor";

// The f32 widened to double in its shortest round-trip form; null when not finite.
void append_number(std::string& out, float value) {
    const double widened = value;
    if (!std::isfinite(widened)) {
        out += "null";
        return;
    }
    out += fmt::format("{}", widened);
}

void append_entry(std::string& out, const AnchorEntry& entry) {
    out += "{\"rect\":[";
    const float rect[] = {entry.rect.x, entry.rect.y, entry.rect.w, entry.rect.h};
    for (std::size_t i = 0; i < 4; ++i) {
        if (i) out += ',';
        append_number(out, rect[i]);
    }
    out += ']';
    if (entry.slider) {
        const SliderFacts& s = *entry.slider;
        // Keys in byte order, as for every object of the file.
        const std::pair<const char*, float> keys[] = {{"max", s.max}, {"min", s.min}, {"value", s.value},
                                                      {"x0", s.x0}, {"x1", s.x1}};
        out += ",\"slider\":{";
        for (std::size_t i = 0; i < std::size(keys); ++i) {
            if (i) out += ',';
            out += '"';
            out += keys[i].first;
            out += "\":";
            append_number(out, keys[i].second);
        }
        out += '}';
    }
    out += '}';
}

}  // namespace

void anchor_record(AnchorRecorder& recorder, std::string_view name, Rect rect, std::optional<SliderFacts> slider) {
    if (!recorder.output_path || !(rect.w > 0) || !(rect.h > 0)) return;
    std::string key(name);
    auto [it, is_new] = recorder.name_counts.try_emplace(key, 1);
    if (!is_new) {
        ++it->second;
        key += fmt::format("#{}", it->second);
    }
    recorder.anchors.push_back({std::move(key), slider, rect});
}

std::string anchors_json(const std::vector<AnchorEntry>& anchors) {
    std::vector<const AnchorEntry*> sorted;
    sorted.reserve(anchors.size());
    for (const AnchorEntry& entry : anchors) sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AnchorEntry* a, const AnchorEntry* b) { return a->name < b->name; });
    std::string out = "{";
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i) out += ',';
        out += nlohmann::json(sorted[i]->name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out += ':';
        append_entry(out, *sorted[i]);
    }
    out += '}';
    return out;
}

void anchors_flush(AnchorRecorder& recorder) {
    if (!recorder.output_path) return;
    const std::string text = anchors_json(recorder.anchors);
    recorder.anchors.clear();
    recorder.name_counts.clear();
    if (text == recorder.last_written) return;
    if (auto written = replace_file(*recorder.output_path, text, {.mode = 0644}); !written) {
        if (!std::exchange(recorder.has_warned, true))
            NUVRA_LOG_WARN_F(kLogTarget, ({{"path", recorder.output_path->string()}, {"e", written.error().error.text()}}),
                             "could not write UI anchors");
        return;
    }
    recorder.last_written = text;
}

}  // namespace nuvra::ui
