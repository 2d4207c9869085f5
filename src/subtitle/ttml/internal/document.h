// The parsed document before the body walk: root parameters, head, regions and timed nodes.
#pragma once

#include <optional>

#include "subtitle/ttml/internal/model.h"
#include "subtitle/ttml/ttml.h"

namespace nuvra::subtitle::ttml {

// Builds the document from a `tt` root element.
TtmlDocument assemble_document(const TtmlElement& root, std::optional<FrameSizeHint> hint);

}  // namespace nuvra::subtitle::ttml
