// DICOM PS3.10 files held in memory: the body data set indexed by tag, the transfer syntax mapped
// to a decoding kind, and the few operations that read attribute values out of a data set.
// Values are not copied: every element refers to a byte range of the shared file bytes, so a
// data set stays valid, on any thread, for as long as anyone holds it.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::dicom {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct Tag {
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    friend auto operator<=>(const Tag&, const Tag&) = default;
};

// "(7FE0,0010)".
std::string format_tag(Tag tag);

inline constexpr Tag kPixelDataTag{0x7FE0, 0x0010};

enum class VrClass : std::uint8_t { Us, Ss, Ul, Sl, Fl, Fd, Ds, Is, Sq, Text, Other };

enum class TextEncoding : std::uint8_t { Latin1, Utf8 };

// Offsets into the shared file bytes; start <= end <= file length.
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t size() const { return end - start; }
};

struct Dataset;

struct ElementValue {
    enum class Kind : std::uint8_t { Bytes, Items, Fragments };
    Kind kind = Kind::Bytes;
    ByteRange bytes;                    // Kind::Bytes
    std::vector<Dataset> items;         // Kind::Items: kept only for the VOI LUT Sequence
    std::vector<ByteRange> fragments;   // Kind::Fragments: non-empty fragments, offset table left out
};

struct DataElement {
    ElementValue value;
    Tag tag;
    VrClass vr = VrClass::Other;
};

struct Dataset {
    std::vector<DataElement> elements;  // ascending by tag, each tag once
    SharedBytes bytes;
    TextEncoding encoding = TextEncoding::Latin1;
    bool big_endian = false;

    std::span<const std::uint8_t> view(ByteRange range) const {
        return {bytes->data() + range.start, static_cast<std::size_t>(range.size())};
    }
};

enum class TransferSyntax : std::uint8_t {
    ImplicitVrLittleEndian,
    ExplicitVrLittleEndian,
    ExplicitVrBigEndian,
    JpegBaseline,
    JpegExtended,
    JpegLossless,
    JpegLosslessSv1,
    JpegLsLossless,
    JpegLsNearLossless,
    Jpeg2000Lossless,
    Jpeg2000,
    RleLossless,
    Mpeg2,
    Mpeg4H264,
    Hevc,
};

// The display name of an encapsulated kind ("JPEG 2000"); empty for the three native kinds.
std::string_view transfer_syntax_label(TransferSyntax syntax);
bool is_native(TransferSyntax syntax);
// The kind of a transfer syntax UID (trailing NUL and space already removed), or none.
std::optional<TransferSyntax> transfer_syntax_of_uid(std::string_view uid);

struct DicomObject {
    Dataset dataset;
    TransferSyntax transfer_syntax = TransferSyntax::ExplicitVrLittleEndian;
    // Header-only reads: whether the body's Pixel Data element was reached, and its declared
    // length (0xFFFFFFFF for encapsulated data). The element itself is then stored empty.
    bool pixel_data_reached = false;
    std::uint32_t pixel_data_length = 0;
};

struct DicomParseError {
    enum class Kind : std::uint8_t { TooShort, MissingMagic, Overrun, NoTransferSyntax, UnsupportedTransferSyntax };
    Kind kind;
    std::string message;
};

// Reads a whole DICOM file. Private and overlay groups are left out; sequences other than the
// VOI LUT Sequence keep no items.
std::expected<DicomObject, DicomParseError> read_dicom_object(SharedBytes bytes);

// Reads the file up to the header of its Pixel Data element and stops there, so that `bytes`
// may be a prefix of the file. Used where only the attributes matter (folder scans).
std::expected<DicomObject, DicomParseError> read_dicom_header(SharedBytes bytes);

// Binary search of the sorted elements.
const DataElement* find_element(const Dataset& dataset, Tag tag);

// The element's text with trailing NUL and space bytes removed, decoded with the data set's
// encoding; none when absent, not a byte value or empty.
std::optional<std::string> element_text(const Dataset& dataset, Tag tag);

// Every numeric value of the element, binary or decimal text; empty when there is none.
std::vector<double> element_numbers(const Dataset& dataset, Tag tag);

// First value of `element_numbers`, or none.
std::optional<double> first_number(const Dataset& dataset, Tag tag);

std::string decode_text(std::span<const std::uint8_t> bytes, TextEncoding encoding);
TextEncoding text_encoding_of(std::string_view specific_character_set);
void set_text_encoding(Dataset& dataset, TextEncoding encoding);
bool is_image_storage_sop_class(std::string_view uid);

}  // namespace nuvra::dicom
