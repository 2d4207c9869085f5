// The per-file settings record (FileOverrides) and its XMP packet: an RDF/XMP document whose
// properties are elements of the program's namespace with the prefix "nuvra". The reader is
// lenient: a value it cannot understand is logged (target nuvra::input::xmp) and skipped; only a
// packet that is not UTF-8 or not well-formed XML fails. DTDs are never processed. Pure functions
// over memory; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/depth_settings.h"
#include "settings/record_readers.h"

namespace nuvra::input::xmp {

// The choices remembered for one media file. Every field is optional: absent means the
// program's default applies.
struct FileOverrides {
    std::optional<float> convergence;  // convergence shift, when set as a plain shift
    std::optional<float> screen_plane;  // convergence as a screen plane (share of depth in front)
    std::optional<bool> screen_plane_follows;
    std::optional<float> max_disparity;
    std::optional<float> depth_gamma;
    std::optional<bool> swap_eyes;
    std::optional<std::int32_t> eye_gap_lines;
    std::optional<std::int32_t> eye_gap_offset;      // pixels added to the gap
    std::optional<float> eye_vertical_align;         // read from older packets, never written
    std::optional<std::int32_t> subtitle_offset_ms;
    std::optional<settings::TransparencyBackdrop> backdrop;
    std::optional<float> rotation;                   // degrees, -180 to 180
    std::optional<std::array<float, 4>> level_turn;  // unit quaternion x, y, z, w
    std::optional<float> splat_aperture;
    std::optional<float> splat_exposure;             // EV
    std::optional<float> splat_temperature;
    std::optional<float> splat_focus;
    std::optional<settings::LensCharacter> splat_lens;
    std::optional<bool> splat_antialiased;
    std::optional<std::string> edit_stack;           // the editor's text form, kept verbatim

    // Field by field; absent equals only absent, floats compare as floats (NaN never equal).
    bool operator==(const FileOverrides&) const = default;
};

// True when every field is equal (a record holding a NaN is not equal even to itself).
inline bool overrides_equal(const FileOverrides& a, const FileOverrides& b) { return a == b; }

struct XmpError {
    enum class Kind : std::uint8_t { XmlParse, NotUtf8, Write };
    Kind kind = Kind::XmlParse;
    std::string detail;  // the XML reader's or writer's error
    // "xml parse: {}", "xmp body is not valid UTF-8", "write xmp: {}".
    std::string text() const;
};

// The record of a packet. Bad values are logged and left absent.
std::expected<FileOverrides, XmpError> parse_nuvra_xmp(std::span<const std::uint8_t> packet);

// The packet of a record: the XML declaration, x:xmpmeta, rdf:RDF and one rdf:Description holding
// one element per present field, indented one space per level, no line break at the end.
std::string format_nuvra_xmp(const FileOverrides& record);

// Text forms shared by the writer and the reader: a float printed with six decimals, trailing
// zeros and point removed ("0.5", "2", "-0"; "NaN", "inf", "-inf").
std::string format_xmp_float(float value);

}  // namespace nuvra::input::xmp
