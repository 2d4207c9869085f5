// The body walk: a timed TTML document into cues, one list per language; the walk of a
// paragraph's content into styled runs, with its ruby branch.
#pragma once

#include <vector>

#include "subtitle/ttml/internal/computed_style.h"
#include "subtitle/ttml/internal/model.h"
#include "subtitle/ttml/ttml.h"

namespace nuvra::subtitle::ttml {

// One item of a paragraph's content: a line break, or text with its style.
struct RunItem {
    bool line_break = false;
    std::string text;
    CueStyle style;
    bool preserve = false;  // white space is kept as written
};

std::vector<TtmlLanguageTrack> ttml_body_to_cues(const TtmlDocument& doc);

// Appends the run items of `node`'s content active at t, styled from `style`.
void ttml_span_runs(const TtmlDocument& doc, std::size_t node, const TtmlComputedStyle& style, double t,
                    std::vector<RunItem>& out);
// The runs of a ruby container span: base runs carrying the container's annotations.
void ruby_container_runs(const TtmlDocument& doc, std::size_t container, const TtmlComputedStyle& style, double t,
                         std::vector<RunItem>& out);
// White-space handling of one paragraph's items into styled runs.
std::vector<StyledRun> collapse_paragraph_space(const std::vector<RunItem>& items);

CueStyle computed_style_to_cue_style(const TtmlComputedStyle& style);

// A time in seconds as MediaTime; an open or NaN time is 2^61 - 1 ticks.
MediaTime media_time_of(double seconds);

}  // namespace nuvra::subtitle::ttml
