// The automatic track choice when a source opens.
#include "core/ascii.h"
#include "input/language/language.h"
#include "subtitle/manager/manager.h"

namespace nuvra::subtitle::manager {
namespace {

// The primary subtag in its two-letter form when the language is known, else lower-cased.
std::string primary_subtag(std::string_view tag) {
    tag = ascii::trim(tag);
    if (const auto dash = tag.find_first_of("-_"); dash != std::string_view::npos) tag = tag.substr(0, dash);
    if (auto known = input::lookup_language(tag)) return std::string(known->code);
    return ascii::to_lower(tag);
}

}  // namespace

bool language_tag_matches(std::string_view tag, std::string_view code) {
    const std::string a = primary_subtag(tag), b = primary_subtag(code);
    return !a.empty() && a == b;
}

std::optional<SubtitleTrackKey> choose_subtitle_track(const std::vector<SubtitleTrackInfo>& rows, std::string_view preferred,
                                                      bool enabled_by_default) {
    const bool has_preference = !preferred.empty() && preferred != "auto";
    std::optional<int> best_score;
    std::optional<SubtitleTrackKey> best;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (!enabled_by_default && !row->lyrics) continue;
        const bool external = row->key.kind == SubtitleTrackKey::Kind::External;
        int score = 0;
        if (has_preference && language_tag_matches(row->language, preferred)) score = 1000;
        else if ((external && (row->language.empty() || row->lyrics)) || (!external && row->lyrics)) score = 100;
        else continue;
        if (!external) score += 500;
        if (row->is_default) score += 200;
        if (row->hearing_impaired) {
            if (score <= 300) continue;
            score -= 300;
        }
        if (row->key.kind == SubtitleTrackKey::Kind::None && !best) continue;
        // Walking backwards, an equal score replaces: the row nearer the start wins.
        if (!best_score || score >= *best_score) {
            best_score = score;
            best = row->key;
        }
    }
    if (best && best->kind == SubtitleTrackKey::Kind::None) return std::nullopt;
    return best;
}

}  // namespace nuvra::subtitle::manager
