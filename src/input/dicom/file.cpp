// DICOM file reader: one pass over the file bytes, elements kept as byte ranges.
#include "input/dicom/file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/core.h>

#include "core/utf8.h"

namespace nuvra::dicom {
namespace {

constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFFu;
constexpr std::size_t kMaxElements = 65536;
constexpr std::size_t kMaxItems = 4096;
constexpr std::size_t kMaxFragments = 4096;
constexpr int kMaxDepth = 8;

constexpr Tag kItem{0xFFFE, 0xE000};
constexpr Tag kItemDelimitation{0xFFFE, 0xE00D};
constexpr Tag kSequenceDelimitation{0xFFFE, 0xE0DD};
constexpr Tag kVoiLutSequence{0x0028, 0x3010};
constexpr Tag kTransferSyntaxUid{0x0002, 0x0010};
constexpr Tag kSpecificCharacterSet{0x0008, 0x0005};

using Parse = std::expected<void, DicomParseError>;

struct ElementReader {
    const std::vector<std::uint8_t>* bytes;
    std::uint64_t position = 0;
    bool explicit_vr = true;
    bool big_endian = false;
    // Header-only reads stop at the body's Pixel Data header and note its length here.
    bool stop_at_pixel_data = false;
    bool pixel_data_reached = false;
    std::uint32_t pixel_data_length = 0;

    std::uint64_t size() const { return bytes->size(); }
    bool has(std::uint64_t n) const { return position <= size() && size() - position >= n; }

    std::optional<std::uint16_t> read_u16() {
        if (!has(2)) return std::nullopt;
        const std::uint8_t* p = bytes->data() + position;
        position += 2;
        return big_endian ? std::uint16_t((p[0] << 8) | p[1]) : std::uint16_t(p[0] | (p[1] << 8));
    }
    std::optional<std::uint32_t> read_u32() {
        if (!has(4)) return std::nullopt;
        const std::uint8_t* p = bytes->data() + position;
        position += 4;
        if (big_endian) return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
        return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    }
};

struct ElementHeader {
    Tag tag;
    VrClass vr = VrClass::Other;
    std::uint32_t length = 0;
};

VrClass vr_class_of_code(char a, char b) {
    const char letters[2] = {a, b};
    const std::string_view code(letters, 2);
    if (code == "US") return VrClass::Us;
    if (code == "SS") return VrClass::Ss;
    if (code == "UL") return VrClass::Ul;
    if (code == "SL") return VrClass::Sl;
    if (code == "FL") return VrClass::Fl;
    if (code == "FD") return VrClass::Fd;
    if (code == "DS") return VrClass::Ds;
    if (code == "IS") return VrClass::Is;
    if (code == "SQ") return VrClass::Sq;
    static constexpr std::array<std::string_view, 15> text{"AE", "AS", "CS", "DA", "DT", "LO", "LT", "PN",
                                                          "SH", "ST", "TM", "UC", "UI", "UR", "UT"};
    if (std::find(text.begin(), text.end(), code) != text.end()) return VrClass::Text;
    return VrClass::Other;
}

bool has_long_length(char a, char b) {
    static constexpr std::array<std::string_view, 13> long_vrs{"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                              "SV", "UC", "UN", "UR", "UT", "UV"};
    const char code[2] = {a, b};
    return std::find(long_vrs.begin(), long_vrs.end(), std::string_view(code, 2)) != long_vrs.end();
}

// The program's own dictionary for implicit VR: only the attributes it reads.
VrClass implicit_vr_class(Tag tag) {
    const std::uint32_t t = (std::uint32_t(tag.group) << 16) | tag.element;
    switch (t) {
        case 0x00280002: case 0x00280006: case 0x00280010: case 0x00280011: case 0x00280100:
        case 0x00280101: case 0x00280102: case 0x00280103: case 0x00280120: case 0x00280121:
        case 0x00281101: case 0x00283002:
            return VrClass::Us;
        case 0x00020000:
            return VrClass::Ul;
        case 0x00189087:
            return VrClass::Fd;
        case 0x00181063: case 0x00181065: case 0x00200032: case 0x00200037: case 0x00280030:
        case 0x00281050: case 0x00281051: case 0x00281052: case 0x00281053:
            return VrClass::Ds;
        case 0x00082144: case 0x00180086: case 0x00200011: case 0x00200012: case 0x00200013:
        case 0x00200100: case 0x00280008:
            return VrClass::Is;
        case 0x00283010:
            return VrClass::Sq;
        case 0x00020002: case 0x00020010: case 0x00080005: case 0x00080016: case 0x00080060:
        case 0x00081030: case 0x0008103E: case 0x00180015: case 0x00181030: case 0x0020000D:
        case 0x0020000E: case 0x00280004:
            return VrClass::Text;
        default:
            return VrClass::Other;
    }
}

bool is_upper(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }

std::optional<ElementHeader> read_element_header(ElementReader& reader) {
    ElementReader r = reader;
    ElementHeader h;
    auto group = r.read_u16();
    auto element = r.read_u16();
    if (!group || !element) return std::nullopt;
    h.tag = {*group, *element};
    if (h.tag.group == 0xFFFE) {
        auto length = r.read_u32();
        if (!length) return std::nullopt;
        h.length = *length;
        reader = r;
        return h;
    }
    if (r.explicit_vr) {
        if (!r.has(2)) return std::nullopt;
        const char a = static_cast<char>((*r.bytes)[r.position]);
        const char b = static_cast<char>((*r.bytes)[r.position + 1]);
        if (is_upper(static_cast<std::uint8_t>(a)) && is_upper(static_cast<std::uint8_t>(b))) {
            r.position += 2;
            h.vr = vr_class_of_code(a, b);
            if (has_long_length(a, b)) {
                if (!r.has(2)) return std::nullopt;
                r.position += 2;
                auto length = r.read_u32();
                if (!length) return std::nullopt;
                h.length = *length;
            } else {
                auto length = r.read_u16();
                if (!length) return std::nullopt;
                h.length = *length;
            }
            reader = r;
            return h;
        }
    }
    auto length = r.read_u32();
    if (!length) return std::nullopt;
    h.length = *length;
    h.vr = implicit_vr_class(h.tag);
    reader = r;
    return h;
}

DicomParseError overrun(Tag tag, std::uint64_t offset, std::uint64_t length) {
    return {DicomParseError::Kind::Overrun,
            fmt::format("element {} at offset {} declares {} bytes past the end of the file", format_tag(tag),
                        offset, length)};
}

void insert_element(std::vector<DataElement>& elements, DataElement element) {
    if (elements.empty() || elements.back().tag < element.tag) {
        elements.push_back(std::move(element));
        return;
    }
    auto it = std::lower_bound(elements.begin(), elements.end(), element.tag,
                               [](const DataElement& e, Tag t) { return e.tag < t; });
    if (it != elements.end() && it->tag == element.tag) return;  // the first occurrence wins
    elements.insert(it, std::move(element));
}

bool dropped_group(std::uint16_t group) { return (group & 1u) != 0 || (group >= 0x6000 && group <= 0x60FF); }

std::expected<std::vector<DataElement>, DicomParseError> parse_dataset(ElementReader& reader, std::uint64_t bound,
                                                                      int depth, bool meta_group_only);

std::expected<std::vector<Dataset>, DicomParseError> parse_sequence_items(ElementReader& reader, std::uint64_t bound,
                                                                         int depth, Tag tag) {
    const std::uint64_t end = std::min<std::uint64_t>(bound, reader.size());
    const bool retain = tag == kVoiLutSequence;
    std::vector<Dataset> items;
    if (reader.position >= end) return items;
    if (depth >= kMaxDepth) {
        while (reader.position < end) {
            auto h = read_element_header(reader);
            if (!h) { reader.position = end; break; }
            if (h->tag != kItem) break;
            if (h->length == kUndefinedLength) { reader.position = end; break; }
            if (h->length > reader.size() - reader.position) return std::unexpected(overrun(kItem, reader.position, h->length));
            reader.position += h->length;
        }
        return items;
    }
    std::size_t retained = 0;
    while (true) {
        if (retained >= kMaxItems) break;
        auto h = read_element_header(reader);
        if (!h) { reader.position = end; break; }
        if (h->tag != kItem) break;
        std::uint64_t item_bound = end;
        if (h->length != kUndefinedLength) {
            if (h->length > reader.size() - reader.position) return std::unexpected(overrun(kItem, reader.position, h->length));
            item_bound = reader.position + h->length;
        }
        ElementReader item_reader = reader;
        auto elements = parse_dataset(item_reader, item_bound, depth + 1, false);
        if (!elements) return std::unexpected(std::move(elements.error()));
        if (retain) {
            Dataset item;
            item.elements = std::move(*elements);
            item.big_endian = reader.big_endian;
            items.push_back(std::move(item));
            ++retained;
        }
        reader.position = h->length != kUndefinedLength ? item_bound : item_reader.position;
        if (reader.position >= end) break;
    }
    return items;
}

std::expected<std::vector<ByteRange>, DicomParseError> parse_fragments(ElementReader& reader) {
    std::vector<ByteRange> fragments;
    const std::uint64_t end = reader.size();
    if (reader.position >= end) return fragments;
    auto table = read_element_header(reader);
    if (!table) { reader.position = end; return fragments; }
    if (table->tag != kItem) return fragments;
    if (table->length > end - reader.position) return std::unexpected(overrun(kItem, reader.position, table->length));
    reader.position += table->length;
    while (fragments.size() < kMaxFragments && reader.position < end) {
        auto h = read_element_header(reader);
        if (!h) { reader.position = end; break; }
        if (h->tag != kItem) break;
        if (h->length > end - reader.position) return std::unexpected(overrun(kItem, reader.position, h->length));
        if (h->length > 0) fragments.push_back({reader.position, reader.position + h->length});
        reader.position += h->length;
    }
    return fragments;
}

std::expected<std::vector<DataElement>, DicomParseError> parse_dataset(ElementReader& reader, std::uint64_t bound,
                                                                      int depth, bool meta_group_only) {
    const std::uint64_t end = std::min<std::uint64_t>(bound, reader.size());
    std::vector<DataElement> elements;
    if (reader.position >= end) return elements;
    while (true) {
        if (elements.size() >= kMaxElements) break;
        const std::uint64_t header_start = reader.position;
        auto h = read_element_header(reader);
        if (!h) { reader.position = end; break; }
        const bool delimitation = h->tag == kItemDelimitation || h->tag == kSequenceDelimitation;
        if (meta_group_only && h->tag.group != 0x0002) {
            if (!delimitation) reader.position = header_start;
            break;
        }
        if (!meta_group_only && delimitation) break;
        DataElement element;
        element.tag = h->tag;
        element.vr = h->vr;
        if (reader.stop_at_pixel_data && depth == 0 && !meta_group_only && h->tag == kPixelDataTag) {
            reader.pixel_data_reached = true;
            reader.pixel_data_length = h->length;
            element.value.bytes = {reader.position, reader.position};
            insert_element(elements, std::move(element));
            break;
        }
        if (h->length == kUndefinedLength) {
            if (h->tag == kPixelDataTag && !meta_group_only) {
                auto fragments = parse_fragments(reader);
                if (!fragments) return std::unexpected(std::move(fragments.error()));
                element.value.kind = ElementValue::Kind::Fragments;
                element.value.fragments = std::move(*fragments);
                insert_element(elements, std::move(element));
            } else {
                auto items = parse_sequence_items(reader, reader.size(), depth, h->tag);
                if (!items) return std::unexpected(std::move(items.error()));
                if (meta_group_only || !dropped_group(h->tag.group)) {
                    element.value.kind = ElementValue::Kind::Items;
                    element.value.items = std::move(*items);
                    insert_element(elements, std::move(element));
                }
            }
        } else {
            const std::uint64_t start = reader.position;
            if (start > reader.size() || h->length > reader.size() - start)
                return std::unexpected(overrun(h->tag, start, h->length));
            reader.position = start + h->length;
            if (!meta_group_only && dropped_group(h->tag.group)) {
                // private and overlay groups are not kept
            } else if (h->vr == VrClass::Sq) {
                ElementReader inner = reader;
                inner.position = start;
                auto items = parse_sequence_items(inner, start + h->length, depth, h->tag);
                if (!items) return std::unexpected(std::move(items.error()));
                element.value.kind = ElementValue::Kind::Items;
                element.value.items = std::move(*items);
                insert_element(elements, std::move(element));
            } else {
                element.value.kind = ElementValue::Kind::Bytes;
                element.value.bytes = {start, start + h->length};
                insert_element(elements, std::move(element));
            }
        }
        if (reader.position >= end) break;
    }
    return elements;
}

void attach_bytes(Dataset& dataset, const SharedBytes& bytes) {
    dataset.bytes = bytes;
    for (auto& element : dataset.elements)
        for (auto& item : element.value.items) attach_bytes(item, bytes);
}

std::span<const std::uint8_t> trim_trailing_nul_space(std::span<const std::uint8_t> bytes) {
    std::size_t n = bytes.size();
    while (n > 0 && (bytes[n - 1] == 0x00 || bytes[n - 1] == 0x20)) --n;
    return bytes.first(n);
}

std::optional<double> parse_decimal(std::string_view piece) {
    piece = utf8::trim(piece);
    if (piece.empty()) return std::nullopt;
    std::string text(piece);
    std::string lower;
    for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string_view body = lower;
    double sign = 1.0;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        if (body[0] == '-') sign = -1.0;
        body.remove_prefix(1);
    }
    if (body == "inf" || body == "infinity") return sign * HUGE_VAL;
    if (body == "nan") return std::nan("");
    // digits with an optional fraction and an optional exponent; nothing else
    std::size_t i = 0, digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') { ++i; ++digits; }
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') { ++i; ++digits; }
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && body[i] == 'e') {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') { ++i; ++exp_digits; }
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

std::expected<DicomObject, DicomParseError> read_dicom_object(SharedBytes bytes, bool header_only);

}  // namespace

std::expected<DicomObject, DicomParseError> read_dicom_object(SharedBytes bytes) {
    return read_dicom_object(std::move(bytes), false);
}

std::expected<DicomObject, DicomParseError> read_dicom_header(SharedBytes bytes) {
    return read_dicom_object(std::move(bytes), true);
}

std::string format_tag(Tag tag) { return fmt::format("({:04X},{:04X})", tag.group, tag.element); }

std::string_view transfer_syntax_label(TransferSyntax syntax) {
    switch (syntax) {
        case TransferSyntax::ImplicitVrLittleEndian:
        case TransferSyntax::ExplicitVrLittleEndian:
        case TransferSyntax::ExplicitVrBigEndian: return "";
        case TransferSyntax::JpegBaseline: return "JPEG Baseline";
        case TransferSyntax::JpegExtended: return "JPEG Extended";
        case TransferSyntax::JpegLossless: return "JPEG Lossless";
        case TransferSyntax::JpegLosslessSv1: return "JPEG Lossless SV1";
        case TransferSyntax::JpegLsLossless: return "JPEG-LS Lossless";
        case TransferSyntax::JpegLsNearLossless: return "JPEG-LS Near-Lossless";
        case TransferSyntax::Jpeg2000Lossless: return "JPEG 2000 Lossless";
        case TransferSyntax::Jpeg2000: return "JPEG 2000";
        case TransferSyntax::RleLossless: return "RLE Lossless";
        case TransferSyntax::Mpeg2: return "MPEG-2";
        case TransferSyntax::Mpeg4H264: return "MPEG-4 / H.264";
        case TransferSyntax::Hevc: return "HEVC";
    }
    return "";
}

bool is_native(TransferSyntax syntax) {
    return syntax == TransferSyntax::ImplicitVrLittleEndian || syntax == TransferSyntax::ExplicitVrLittleEndian ||
           syntax == TransferSyntax::ExplicitVrBigEndian;
}

std::optional<TransferSyntax> transfer_syntax_of_uid(std::string_view uid) {
    struct Row { std::string_view uid; TransferSyntax kind; };
    static constexpr Row rows[] = {
        {"1.2.840.10008.1.2", TransferSyntax::ImplicitVrLittleEndian},
        {"1.2.840.10008.1.2.1", TransferSyntax::ExplicitVrLittleEndian},
        {"1.2.840.10008.1.2.2", TransferSyntax::ExplicitVrBigEndian},
        {"1.2.840.10008.1.2.4.50", TransferSyntax::JpegBaseline},
        {"1.2.840.10008.1.2.4.51", TransferSyntax::JpegExtended},
        {"1.2.840.10008.1.2.4.57", TransferSyntax::JpegLossless},
        {"1.2.840.10008.1.2.4.70", TransferSyntax::JpegLosslessSv1},
        {"1.2.840.10008.1.2.4.80", TransferSyntax::JpegLsLossless},
        {"1.2.840.10008.1.2.4.81", TransferSyntax::JpegLsNearLossless},
        {"1.2.840.10008.1.2.4.90", TransferSyntax::Jpeg2000Lossless},
        {"1.2.840.10008.1.2.4.91", TransferSyntax::Jpeg2000},
        {"1.2.840.10008.1.2.5", TransferSyntax::RleLossless},
        {"1.2.840.10008.1.2.4.100", TransferSyntax::Mpeg2},
        {"1.2.840.10008.1.2.4.101", TransferSyntax::Mpeg2},
        {"1.2.840.10008.1.2.4.102", TransferSyntax::Mpeg4H264},
        {"1.2.840.10008.1.2.4.103", TransferSyntax::Mpeg4H264},
        {"1.2.840.10008.1.2.4.104", TransferSyntax::Mpeg4H264},
        {"1.2.840.10008.1.2.4.105", TransferSyntax::Mpeg4H264},
        {"1.2.840.10008.1.2.4.106", TransferSyntax::Mpeg4H264},
        {"1.2.840.10008.1.2.4.107", TransferSyntax::Hevc},
        {"1.2.840.10008.1.2.4.108", TransferSyntax::Hevc},
    };
    for (const Row& row : rows)
        if (row.uid == uid) return row.kind;
    return std::nullopt;
}

namespace {
std::expected<DicomObject, DicomParseError> read_dicom_object(SharedBytes bytes, bool header_only) {
    const auto& data = *bytes;
    if (data.size() < 132)
        return std::unexpected(DicomParseError{DicomParseError::Kind::TooShort,
                                               fmt::format("file is too short to be DICOM: {} bytes", data.size())});
    if (data[128] != 'D' || data[129] != 'I' || data[130] != 'C' || data[131] != 'M')
        return std::unexpected(DicomParseError{DicomParseError::Kind::MissingMagic, "missing DICM magic at offset 128"});

    ElementReader reader{&data, 132, true, false};
    auto meta_elements = parse_dataset(reader, data.size(), 0, true);
    if (!meta_elements) return std::unexpected(std::move(meta_elements.error()));
    Dataset meta;
    meta.elements = std::move(*meta_elements);
    meta.bytes = bytes;
    auto uid = element_text(meta, kTransferSyntaxUid);
    if (!uid)
        return std::unexpected(DicomParseError{DicomParseError::Kind::NoTransferSyntax,
                                               "file meta group has no transfer syntax"});
    std::string_view uid_view = *uid;
    while (!uid_view.empty() && (uid_view.back() == '\0' || uid_view.back() == ' ')) uid_view.remove_suffix(1);
    auto syntax = transfer_syntax_of_uid(uid_view);
    if (!syntax)
        return std::unexpected(DicomParseError{DicomParseError::Kind::UnsupportedTransferSyntax,
                                               fmt::format("unsupported transfer syntax {}", uid_view)});

    reader.stop_at_pixel_data = header_only;
    reader.explicit_vr = *syntax != TransferSyntax::ImplicitVrLittleEndian;
    reader.big_endian = *syntax == TransferSyntax::ExplicitVrBigEndian;
    auto body_elements = parse_dataset(reader, data.size(), 0, false);
    if (!body_elements) return std::unexpected(std::move(body_elements.error()));

    DicomObject object;
    object.transfer_syntax = *syntax;
    object.pixel_data_reached = reader.pixel_data_reached;
    object.pixel_data_length = reader.pixel_data_length;
    object.dataset.elements = std::move(*body_elements);
    object.dataset.big_endian = reader.big_endian;
    attach_bytes(object.dataset, bytes);
    auto set_big_endian = [](auto& self, Dataset& d, bool big) -> void {
        d.big_endian = big;
        for (auto& e : d.elements)
            for (auto& item : e.value.items) self(self, item, big);
    };
    set_big_endian(set_big_endian, object.dataset, reader.big_endian);
    if (auto charset = element_text(object.dataset, kSpecificCharacterSet))
        set_text_encoding(object.dataset, text_encoding_of(*charset));
    return object;
}
}  // namespace

const DataElement* find_element(const Dataset& dataset, Tag tag) {
    auto it = std::lower_bound(dataset.elements.begin(), dataset.elements.end(), tag,
                               [](const DataElement& e, Tag t) { return e.tag < t; });
    if (it == dataset.elements.end() || it->tag != tag) return nullptr;
    return &*it;
}

std::optional<std::string> element_text(const Dataset& dataset, Tag tag) {
    const DataElement* element = find_element(dataset, tag);
    if (!element || element->value.kind != ElementValue::Kind::Bytes) return std::nullopt;
    auto bytes = trim_trailing_nul_space(dataset.view(element->value.bytes));
    if (bytes.empty()) return std::nullopt;
    return decode_text(bytes, dataset.encoding);
}

std::vector<double> element_numbers(const Dataset& dataset, Tag tag) {
    std::vector<double> numbers;
    const DataElement* element = find_element(dataset, tag);
    if (!element || element->value.kind != ElementValue::Kind::Bytes) return numbers;
    const auto bytes = dataset.view(element->value.bytes);
    const bool big = dataset.big_endian;
    auto word = [&](std::size_t at, std::size_t width) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t index = big ? at + i : at + width - 1 - i;
            v = (v << 8) | bytes[index];
        }
        return v;
    };
    auto each = [&](std::size_t width, auto convert) {
        for (std::size_t at = 0; at + width <= bytes.size(); at += width) numbers.push_back(convert(word(at, width)));
    };
    switch (element->vr) {
        case VrClass::Us: each(2, [](std::uint64_t v) { return double(std::uint16_t(v)); }); break;
        case VrClass::Ss: each(2, [](std::uint64_t v) { return double(std::int16_t(std::uint16_t(v))); }); break;
        case VrClass::Ul: each(4, [](std::uint64_t v) { return double(std::uint32_t(v)); }); break;
        case VrClass::Sl: each(4, [](std::uint64_t v) { return double(std::int32_t(std::uint32_t(v))); }); break;
        case VrClass::Fl:
            each(4, [](std::uint64_t v) {
                float f;
                const std::uint32_t u = std::uint32_t(v);
                std::memcpy(&f, &u, 4);
                return double(f);
            });
            break;
        case VrClass::Fd:
            each(8, [](std::uint64_t v) {
                double d;
                std::memcpy(&d, &v, 8);
                return d;
            });
            break;
        case VrClass::Sq:
        case VrClass::Other: break;
        case VrClass::Ds:
        case VrClass::Is:
        case VrClass::Text: {
            const std::string text = decode_text(trim_trailing_nul_space(bytes), dataset.encoding);
            std::string_view rest = text;
            while (true) {
                const auto slash = rest.find('\\');
                if (auto v = parse_decimal(rest.substr(0, slash))) numbers.push_back(*v);
                if (slash == std::string_view::npos) break;
                rest.remove_prefix(slash + 1);
            }
            break;
        }
    }
    return numbers;
}

std::optional<double> first_number(const Dataset& dataset, Tag tag) {
    auto numbers = element_numbers(dataset, tag);
    if (numbers.empty()) return std::nullopt;
    return numbers.front();
}

std::string decode_text(std::span<const std::uint8_t> bytes, TextEncoding encoding) {
    std::string out;
    out.reserve(bytes.size());
    if (encoding == TextEncoding::Latin1) {
        for (std::uint8_t b : bytes) {
            if (b < 0x80) {
                out += static_cast<char>(b);
            } else {
                out += static_cast<char>(0xC0 | (b >> 6));
                out += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
        return out;
    }
    // Lossy UTF-8: each invalid sequence becomes U+FFFD.
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        std::size_t len = 0;
        std::uint32_t min = 0;
        if (b < 0x80) { out += static_cast<char>(b); ++i; continue; }
        if ((b & 0xE0) == 0xC0) { len = 2; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { len = 3; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { len = 4; min = 0x10000; }
        std::uint32_t cp = len ? (b & (0x7F >> len)) : 0;
        std::size_t k = 1;
        for (; len && k < len && i + k < bytes.size() && (bytes[i + k] & 0xC0) == 0x80; ++k)
            cp = (cp << 6) | (bytes[i + k] & 0x3F);
        if (len && k == len && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), len);
            i += len;
        } else {
            out += kReplacement;
            i += std::max<std::size_t>(1, len ? k : 1);
        }
    }
    return out;
}

TextEncoding text_encoding_of(std::string_view value) {
    const auto first = utf8::trim(value.substr(0, value.find('\\')));
    return first == "ISO_IR 192" ? TextEncoding::Utf8 : TextEncoding::Latin1;
}

void set_text_encoding(Dataset& dataset, TextEncoding encoding) {
    dataset.encoding = encoding;
    for (auto& element : dataset.elements)
        for (auto& item : element.value.items) set_text_encoding(item, encoding);
}

bool is_image_storage_sop_class(std::string_view uid) {
    constexpr std::string_view prefix = "1.2.840.10008.5.1.4.1.1.";
    if (uid.size() < prefix.size() || uid.substr(0, prefix.size()) != prefix) return false;
    const auto rest = uid.substr(prefix.size());
    const auto component = rest.substr(0, rest.find('.'));
    switch (component.size()) {
        case 1: return component != "9";
        case 2: return component != "11" && component != "66" && component != "88";
        case 3: return component != "104" && component != "200";
        default: return true;
    }
}

}  // namespace nuvra::dicom
