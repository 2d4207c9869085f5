// The pinned UI face of text tests: DejaVu Sans (fonts-dejavu-core), regular and bold, standing
// in for the desktop's sans family.
#pragma once

#include <memory>

#include "fonts/fonts.h"
#include "ui/text/text.h"

namespace nuvra::ui::testing {

inline constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu/";

inline fonts::FontFace dejavu_face(const char* file, const char* family, std::uint16_t weight) {
    return {.file = std::string(kDejaVuFolder) + file, .families = {family}, .weight = weight};
}

inline fonts::FontCatalog dejavu_catalog() {
    fonts::FontCatalog catalog;
    catalog.locale = "en-US";
    catalog.faces = {dejavu_face("DejaVuSans.ttf", "DejaVu Sans", 400),
                     dejavu_face("DejaVuSans-Bold.ttf", "DejaVu Sans", 700)};
    catalog.generic.sans_serif = "DejaVu Sans";
    return catalog;
}

inline std::shared_ptr<text::FontSet> dejavu_fonts() { return std::make_shared<text::FontSet>(dejavu_catalog()); }

}  // namespace nuvra::ui::testing
