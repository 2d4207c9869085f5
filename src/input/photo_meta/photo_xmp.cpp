// The standard photo properties of an XMP packet, read with a namespace-aware streaming reader.
#include <expat.h>

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/utf8.h"
#include "input/photo_meta/internal/meta_text.h"
#include "input/photo_meta/internal/numbers.h"
#include "input/photo_meta/photo_meta.h"
#include "input/photo_meta/photo_probes.h"

namespace nuvra::input::photo_meta {
namespace {

constexpr char kSeparator = '\x01';  // between namespace URI and local name in the reader's names
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

enum Prop : int {
    Title, Rating, DateTimeOriginal, DateCreated, CreateDate, Make, Model, LensModel, AuxLens, FocalLength, FNumber,
    ExposureTime, IsoSpeedRatings, PhotographicSensitivity, City, State, Country, GpsLatitude, GpsLongitude,
    GpsAltitude, GpsAltitudeRef, PropCount
};

struct PropertyName {
    std::string_view uri;
    std::string_view local;
};

constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kXmp = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view kExif = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view kPhotoshop = "http://ns.adobe.com/photoshop/1.0/";
constexpr std::string_view kTiff = "http://ns.adobe.com/tiff/1.0/";
constexpr std::string_view kExifEx = "http://cipa.jp/exif/1.0/";
constexpr std::string_view kAux = "http://ns.adobe.com/exif/1.0/aux/";

constexpr std::array<PropertyName, PropCount> kProperties = {{
    {kDc, "title"}, {kXmp, "Rating"}, {kExif, "DateTimeOriginal"}, {kPhotoshop, "DateCreated"},
    {kXmp, "CreateDate"}, {kTiff, "Make"}, {kTiff, "Model"}, {kExifEx, "LensModel"}, {kAux, "Lens"},
    {kExif, "FocalLength"}, {kExif, "FNumber"}, {kExif, "ExposureTime"}, {kExif, "ISOSpeedRatings"},
    {kExifEx, "PhotographicSensitivity"}, {kPhotoshop, "City"}, {kPhotoshop, "State"}, {kPhotoshop, "Country"},
    {kExif, "GPSLatitude"}, {kExif, "GPSLongitude"}, {kExif, "GPSAltitude"}, {kExif, "GPSAltitudeRef"},
}};

std::optional<int> property_of(std::string_view name) {
    const std::size_t cut = name.find(kSeparator);
    if (cut == std::string_view::npos) return std::nullopt;  // no namespace
    const std::string_view uri = name.substr(0, cut);
    const std::string_view local = name.substr(cut + 1);
    for (int i = 0; i < PropCount; ++i) {
        if (kProperties[i].uri == uri && kProperties[i].local == local) return i;
    }
    return std::nullopt;
}

struct XmpValue {
    std::string text;
    bool is_default_language = false;
    int property = 0;
};

struct Frame {
    std::string text;
    bool is_default_language = false;
    std::optional<int> property;
};

struct Collector {
    XML_Parser parser = nullptr;
    std::vector<Frame> frames;
    std::vector<XmpValue> values;

    void attributes(const XML_Char** attrs, bool& is_default_language) {
        for (std::size_t i = 0; attrs[i]; i += 2) {
            const std::string_view name = attrs[i];
            const std::string_view value = attrs[i + 1];
            if (name == std::string(kXmlNamespace) + kSeparator + "lang") {
                is_default_language = ascii::iequals(utf8::trim(value), "x-default");
                continue;
            }
            if (const auto property = property_of(name)) values.push_back(XmpValue{std::string(value), false, *property});
        }
    }
};

void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** attrs) {
    auto& c = *static_cast<Collector*>(user);
    Frame frame;
    c.attributes(attrs, frame.is_default_language);
    frame.property = property_of(name);
    c.frames.push_back(std::move(frame));
}

void XMLCALL on_end(void* user, const XML_Char*) {
    auto& c = *static_cast<Collector*>(user);
    if (c.frames.empty()) return;
    Frame frame = std::move(c.frames.back());
    c.frames.pop_back();
    std::optional<int> property = frame.property;
    for (auto it = c.frames.rbegin(); !property && it != c.frames.rend(); ++it) property = it->property;
    if (!property || utf8::is_blank(frame.text)) return;
    c.values.push_back(XmpValue{std::move(frame.text), frame.is_default_language, *property});
}

void XMLCALL on_text(void* user, const XML_Char* text, int length) {
    auto& c = *static_cast<Collector*>(user);
    if (!c.frames.empty()) c.frames.back().text.append(text, static_cast<std::size_t>(length));
}

// Document types are never read: they are no part of XMP, and their entities are a known way to
// make a small packet expand without bound.
void XMLCALL on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    XML_StopParser(static_cast<Collector*>(user)->parser, XML_FALSE);
}

// The chosen value of a property: the first one when it is the default language, else the first
// later one that is, else the first.
std::optional<std::string_view> pick(const std::vector<XmpValue>& values, int property) {
    const XmpValue* first = nullptr;
    for (const XmpValue& v : values) {
        if (v.property != property) continue;
        if (!first) {
            first = &v;
            if (v.is_default_language) break;
        } else if (v.is_default_language) {
            return utf8::trim(v.text);
        }
    }
    if (!first) return std::nullopt;
    const std::string_view text = utf8::trim(first->text);
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<double> parse_decimal(std::string_view text) {
    text = utf8::trim(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> in_range(std::optional<double> value, double below) {
    if (!value || *value <= 0 || *value >= below) return std::nullopt;
    return value;
}

// "2020-05-01T10:20:30+02:00" gives 2020-05-01 10:20; "2020-05-01" a date without time.
std::optional<PhotoDate> xmp_date(std::string_view text) {
    text = utf8::trim(text);
    const std::size_t t = text.find('T');
    const std::string_view date = text.substr(0, t);
    std::array<std::int64_t, 3> parts{};
    std::size_t count = 0, at = 0;
    while (true) {
        const std::size_t dash = date.find('-', at == 0 && date.starts_with('-') ? 1 : at);
        const std::string_view field = date.substr(at, dash == std::string_view::npos ? std::string_view::npos : dash - at);
        const auto value = internal::parse_signed_decimal(field);
        if (!value || count == 3) return std::nullopt;
        parts[count++] = *value;
        if (dash == std::string_view::npos) break;
        at = dash + 1;
    }
    if (count != 3) return std::nullopt;
    std::optional<std::pair<std::int64_t, std::int64_t>> time;
    if (t != std::string_view::npos) {
        const std::string_view clock = text.substr(t + 1);
        if (clock.size() < 5 || clock[2] != ':') return std::nullopt;
        const auto hour = internal::parse_signed_decimal(clock.substr(0, 2));
        const auto minute = internal::parse_signed_decimal(clock.substr(3, 2));
        if (!hour || !minute) return std::nullopt;
        time = std::pair(*hour, *minute);
    }
    return make_photo_date(parts[0], parts[1], parts[2], time);
}

std::optional<std::uint32_t> rounded_count(std::optional<double> value, double below) {
    if (!value || *value <= 0 || *value >= below) return std::nullopt;
    return static_cast<std::uint32_t>(std::round(*value));
}

}  // namespace

std::string decode_utf16_lossy(std::span<const std::uint8_t> bytes, bool is_big_endian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(is_big_endian ? char16_t(bytes[i] << 8 | bytes[i + 1]) : char16_t(bytes[i + 1] << 8 | bytes[i]));
    }
    return utf8::from_utf16(units);
}

std::string decode_xmp_text(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 2) {
        if (bytes[0] == 0xFE && bytes[1] == 0xFF) return decode_utf16_lossy(bytes.subspan(2), true);
        if (bytes[0] == 0xFF && bytes[1] == 0xFE) return decode_utf16_lossy(bytes.subspan(2), false);
        if (bytes[0] != 0 && bytes[1] == 0) return decode_utf16_lossy(bytes, false);
        if (bytes[0] == 0 && bytes[1] != 0) return decode_utf16_lossy(bytes, true);
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.size() >= 3 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return utf8::sanitize(text);
}

std::optional<double> parse_xmp_number(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        const auto value = parse_decimal(text);
        if (!value || !std::isfinite(*value)) return std::nullopt;
        return value;
    }
    const auto numerator = parse_decimal(text.substr(0, slash));
    const auto denominator = parse_decimal(text.substr(slash + 1));
    if (!numerator || !denominator || *denominator == 0) return std::nullopt;
    const double value = *numerator / *denominator;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

PhotoFacts parse_photo_xmp(std::string_view text) {
    Collector collector;
    XML_Parser parser = XML_ParserCreateNS("UTF-8", kSeparator);
    if (!parser) return {};
    collector.parser = parser;
    XML_SetUserData(parser, &collector);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetStartDoctypeDeclHandler(parser, on_doctype);
    // What was collected before an error stands, as if the packet had ended there.
    XML_Parse(parser, text.data(), static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX)), XML_TRUE);
    XML_ParserFree(parser);

    const auto& values = collector.values;
    auto text_of = [&](int property) -> std::optional<std::string> {
        const auto picked = pick(values, property);
        return picked ? clean_meta_text(*picked) : std::nullopt;
    };
    auto number_of = [&](int property) -> std::optional<double> {
        const auto picked = pick(values, property);
        return picked ? parse_xmp_number(*picked) : std::nullopt;
    };

    PhotoFacts facts;
    facts.title = text_of(Title);
    facts.make = text_of(Make);
    facts.model = text_of(Model);
    facts.city = text_of(City);
    facts.state = text_of(State);
    facts.country = text_of(Country);
    facts.lens = text_of(LensModel);
    if (!facts.lens) facts.lens = text_of(AuxLens);
    if (const auto picked = pick(values, Rating)) {
        if (const auto rating = parse_decimal(*picked)) {
            const double r = std::round(*rating);
            if (r >= 1 && r <= 5) facts.rating = static_cast<std::uint8_t>(r);
        }
    }
    facts.focal_length_mm = in_range(number_of(FocalLength), 10'000);
    facts.f_number = in_range(number_of(FNumber), 1'000);
    facts.exposure_time_s = in_range(number_of(ExposureTime), 100'000);
    const auto iso = number_of(IsoSpeedRatings);
    facts.iso = rounded_count(iso ? iso : number_of(PhotographicSensitivity), 10'000'000);
    for (const int property : {DateTimeOriginal, DateCreated, CreateDate}) {
        if (const auto picked = pick(values, property)) facts.captured = xmp_date(*picked);
        if (facts.captured) break;
    }
    const auto latitude = pick(values, GpsLatitude);
    const auto longitude = pick(values, GpsLongitude);
    const auto lat = latitude ? parse_gps_coordinate(*latitude) : std::nullopt;
    const auto lon = longitude ? parse_gps_coordinate(*longitude) : std::nullopt;
    if (lat && lon && std::fabs(*lat) <= 90 && std::fabs(*lon) <= 180 && !(*lat == 0 && *lon == 0)) {
        std::optional<double> altitude = number_of(GpsAltitude);
        const auto ref = pick(values, GpsAltitudeRef);
        if (altitude && ref && *ref == "1") altitude = -*altitude;
        if (altitude && (!std::isfinite(*altitude) || std::fabs(*altitude) >= 100'000)) altitude.reset();
        facts.gps = GpsPosition{*lat, *lon, altitude};
    }
    return facts;
}

}  // namespace nuvra::input::photo_meta
