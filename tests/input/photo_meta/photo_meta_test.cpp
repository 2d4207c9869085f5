// Photo facts of pictures made by ImageMagick and tagged by exiftool at test time, of a small
// hand-made ISO base media file, and of XMP packets.
#include <gtest/gtest.h>

#include "core/utf8.h"
#include "input/archive/path_forms.h"
#include "input/isobmff/isobmff.h"
#include "input/photo_meta/internal/meta_text.h"
#include "input/photo_meta/photo_meta.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::photo_meta {
namespace {

namespace fs = std::filesystem;
using test::run_tool;
using test::write_file;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const std::vector<std::string> kCameraTags = {
    "-Make=Canon", "-Model=EOS  R5 ", "-LensModel=RF 24-70mm", "-ExposureTime=1/250", "-FNumber=2.8",
    "-FocalLength=50", "-ISO=400", "-DateTimeOriginal=2021:05:01 10:20:30", "-GPSLatitude=48.8584",
    "-GPSLatitudeRef=N", "-GPSLongitude=2.2945", "-GPSLongitudeRef=W", "-GPSAltitude=35", "-GPSAltitudeRef=Below Sea Level",
};

bool tag(const fs::path& file, std::vector<std::string> tags) {
    std::vector<std::string> arguments = {"exiftool", "-q", "-overwrite_original"};
    arguments.insert(arguments.end(), tags.begin(), tags.end());
    arguments.push_back(file.string());
    return run_tool(arguments);
}

class PhotoFiles : public ::testing::Test {
protected:
    fs::path at(const std::string& name) const { return dir_.path() / name; }
    fs::path picture(const std::string& name) const {
        EXPECT_TRUE(run_tool({"convert", "-size", "16x16", "xc:red", at(name).string()}));
        return at(name);
    }
    test::TempDir dir_;
};

TEST_F(PhotoFiles, ExifFactsOfEveryContainer) {
    for (const char* name : {"photo.jpg", "photo.png", "photo.webp", "photo.tif"}) {
        SCOPED_TRACE(name);
        const fs::path file = picture(name);
        ASSERT_TRUE(tag(file, kCameraTags));
        const PhotoFacts facts = load_photo_facts(file);
        EXPECT_EQ(facts.make, "Canon");
        EXPECT_EQ(facts.model, "EOS R5");
        EXPECT_EQ(facts.lens, "RF 24-70mm");
        ASSERT_TRUE(facts.exposure_time_s);
        EXPECT_DOUBLE_EQ(*facts.exposure_time_s, 1.0 / 250);
        EXPECT_DOUBLE_EQ(facts.f_number.value_or(0), 2.8);
        EXPECT_DOUBLE_EQ(facts.focal_length_mm.value_or(0), 50);
        EXPECT_EQ(facts.iso, 400u);
        EXPECT_EQ(facts.captured, (PhotoDate{2021, 5, 1, PhotoDate::TimeOfDay{10, 20}}));
        ASSERT_TRUE(facts.gps);
        EXPECT_NEAR(facts.gps->latitude, 48.8584, 1e-6);
        EXPECT_NEAR(facts.gps->longitude, -2.2945, 1e-6);
        EXPECT_EQ(facts.gps->altitude_m, -35.0);
    }
}

TEST_F(PhotoFiles, SideFilesWinOverExifWhichWinsOverEmbeddedXmp) {
    const fs::path file = picture("photo.jpg");
    ASSERT_TRUE(tag(file, {"-Make=ExifMake", "-XMP-tiff:Make=XmpMake", "-XMP-dc:Title=Embedded title",
                           "-XMP-xmp:Rating=4"}));
    PhotoFacts facts = load_photo_facts(file);
    EXPECT_EQ(facts.make, "ExifMake");
    EXPECT_EQ(facts.title, "Embedded title");
    EXPECT_EQ(facts.rating, 4u);

    auto side = [](std::string_view title, std::string_view make) {
        return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
               "tiff:Make=\"" + std::string(make) + "\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
               std::string(title) + "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
    };
    write_file(at("photo.jpg.xmp"), side("First", "SideMake"));
    write_file(at("photo.xmp"), side("Second", "Other"));
    facts = load_photo_facts(file);
    EXPECT_EQ(facts.title, "First");
    EXPECT_EQ(facts.make, "SideMake");

    // An oversized side file is skipped with a warning; the other sources still count.
    test::LogCapture log;
    write_file(at("photo.jpg.xmp"), std::string((1u << 20) + 1, ' '));
    facts = load_photo_facts(file);
    EXPECT_EQ(facts.title, "Second");
    EXPECT_TRUE(log.has("photo metadata: " + at("photo.jpg.xmp").string() + " is past 1048576 bytes; ignored"));
}

TEST_F(PhotoFiles, PhotoInsideAnArchive) {
    const fs::path file = picture("photo.jpg");
    ASSERT_TRUE(tag(file, {"-Make=Zipped"}));
    ASSERT_TRUE(run_tool({"zip", "-X", "-j", at("photos.zip").string(), file.string()}));
    EXPECT_EQ(load_photo_facts(at("photos.zip/photo.jpg")).make, "Zipped");
}

// ---- a hand-made ISO base media file -----------------------------------------------------------

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string box(std::string_view type, std::string_view payload) {
    return be32(static_cast<std::uint32_t>(8 + payload.size())) + std::string(type) + std::string(payload);
}
std::string infe(std::uint16_t id, std::string_view type, std::string_view rest) {
    return box("infe", std::string("\x02\0\0\0", 4) + be16(id) + be16(0) + std::string(type) + std::string(rest));
}

TEST_F(PhotoFiles, IsobmffExifAndXmpItems) {
    // The EXIF block of a tagged JPEG, stored as an Exif item in idat behind a 4-byte header offset.
    const fs::path jpeg = picture("source.jpg");
    ASSERT_TRUE(tag(jpeg, {"-Make=HeifCam"}));
    auto reader = archive::open_media_reader(jpeg);
    ASSERT_TRUE(reader);
    const auto exif = find_exif_block(PhotoContainer::Jpeg, **reader);
    ASSERT_TRUE(exif);
    const std::string item = be32(6) + std::string("Exif\0\0", 6) + std::string(exif->begin(), exif->end());
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/"
                            "22-rdf-syntax-ns#\"><rdf:Description xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" "
                            "aux:Lens=\"Aux Lens\"/></rdf:RDF></x:xmpmeta>";
    const std::string idat = item + xmp;
    const std::string iinf = box("iinf", std::string("\x01\0\0\0", 4) + be32(4) + infe(1, "Exif", "") +
                                             infe(2, "mime", std::string("\0application/rdf+xml\0deflate\0", 29)) +
                                             infe(3, "mime", std::string("\0application/rdf+xml\0", 21)) +
                                             box("infe", std::string("\x01\0\0\0", 4) + be16(9) + be16(0)));
    // iloc version 1: offset and length 4 bytes, no base offset or index; items 1 and 3 in idat.
    auto entry = [](std::uint16_t id, std::uint32_t offset, std::uint32_t length) {
        return be16(id) + be16(1) + be16(0) + be16(1) + be32(offset) + be32(length);
    };
    const std::string iloc = box("iloc", std::string("\x01\0\0\0\x44\x00", 6) + be16(2) +
                                             entry(1, 0, static_cast<std::uint32_t>(item.size())) +
                                             entry(3, static_cast<std::uint32_t>(item.size()),
                                                   static_cast<std::uint32_t>(xmp.size())));
    const std::string file = box("ftyp", "heicmif1") +
                             box("meta", std::string(4, '\0') + box("hdlr", std::string(24, '\0')) + iinf + iloc +
                                             box("idat", idat));
    write_file(at("photo.heic"), file);

    const PhotoFacts facts = load_photo_facts(at("photo.heic"));
    EXPECT_EQ(facts.make, "HeifCam");
    EXPECT_EQ(facts.lens, "Aux Lens");  // the mime item with a content encoding was passed over

    // An iloc whose base offset plus an extent offset overflows gives nothing.
    const std::string overflow = std::string("\x01\0\0\0\x48\x80", 6) + be16(1) + be16(1) + be16(0) + be16(0) +
                                 std::string(8, '\xFF') + be16(1) + std::string("\0\0\0\x01", 4) + std::string(8, '\0');
    EXPECT_FALSE(isobmff::parse_iloc_entry(bytes_of(overflow), 1));
    // A meta box whose second child is shorter than its header lists only the first child.
    const std::string broken = box("hdlr", "x") + be32(4) + "free";
    EXPECT_EQ(isobmff::child_boxes(bytes_of(broken)).size(), 1u);
}

// ---- texts, dates and packets ------------------------------------------------------------------

TEST(PhotoTexts, CleanMetaText) {
    EXPECT_EQ(clean_meta_text(std::string("Canon\tEOS\0  ", 12)), "Canon EOS");
    EXPECT_EQ(clean_meta_text("   "), std::nullopt);
    EXPECT_EQ(clean_meta_text(std::string(250, 'x'))->size(), 200u);
    EXPECT_EQ(clean_meta_text("\u00e9l\u00e8ve"), "\u00e9l\u00e8ve");
}

TEST(PhotoTexts, ExifDateTimes) {
    const struct {
        const char* text;
        bool is_valid;
    } cases[] = {
        {"2021:05:01 10:20:30", true}, {"  2021:02:30 10:00:00 ", true}, {"2021:05:01 23:59:60", true},
        {"0000:00:00 00:00:00", false}, {"2021:05:01 24:00:00", false},  {"2021:05:01 10:20", false},
        {"2021:05:01", false},          {"2021:13:01 10:00:00", false},  {"+2021:05:01 10:00:00", true},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_exif_datetime(bytes_of(c.text)).has_value(), c.is_valid) << c.text;
}

std::string packet(std::string_view description_attributes, std::string_view body) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
           "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" " +
           std::string(description_attributes) + ">" + std::string(body) + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

TEST(PhotoXmp, PropertiesAndTheirRules) {
    const PhotoFacts facts = parse_photo_xmp(packet(
        "xmp:Rating=\"4.6\" exif:FNumber=\"28/10\"",
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Titel</rdf:li><rdf:li xml:lang=\"X-DEFAULT\">Title</rdf:li>"
        "</rdf:Alt></dc:title><exif:ISOSpeedRatings><rdf:Seq><rdf:li>100</rdf:li><rdf:li>200</rdf:li></rdf:Seq>"
        "</exif:ISOSpeedRatings><exif:DateTimeOriginal>2020-05</exif:DateTimeOriginal>"
        "<photoshop:DateCreated>2020-05-01T10:20:30+02:00</photoshop:DateCreated>"
        "<exif:GPSLatitude>40,26.767N</exif:GPSLatitude><exif:GPSLongitude>79,58.933W</exif:GPSLongitude>"
        "<exif:GPSAltitude>100/1</exif:GPSAltitude><exif:GPSAltitudeRef>1</exif:GPSAltitudeRef>"
        "<photoshop:City>  Paris  </photoshop:City>"));
    EXPECT_EQ(facts.title, "Title");
    EXPECT_EQ(facts.rating, 5u);
    EXPECT_DOUBLE_EQ(facts.f_number.value_or(0), 2.8);
    EXPECT_EQ(facts.iso, 100u);
    EXPECT_EQ(facts.captured, (PhotoDate{2020, 5, 1, PhotoDate::TimeOfDay{10, 20}}));
    ASSERT_TRUE(facts.gps);
    EXPECT_NEAR(facts.gps->latitude, 40 + 26.767 / 60, 1e-9);
    EXPECT_NEAR(facts.gps->longitude, -(79 + 58.933 / 60), 1e-9);
    EXPECT_EQ(facts.gps->altitude_m, -100.0);
    EXPECT_EQ(facts.city, "Paris");

    EXPECT_EQ(parse_photo_xmp(packet("xmp:Rating=\"0\"", "")).rating, std::nullopt);
    EXPECT_EQ(parse_photo_xmp(packet("exif:FNumber=\"28/0\"", "")).f_number, std::nullopt);
    EXPECT_EQ(parse_photo_xmp(packet("exif:ISOSpeedRatings=\"0\" xmlns:exifEX=\"http://cipa.jp/exif/1.0/\" "
                                     "exifEX:PhotographicSensitivity=\"200\"",
                                     ""))
                  .iso,
              std::nullopt);
    EXPECT_EQ(parse_photo_xmp(packet("xmp:CreateDate=\"2020-05-01\"", "")).captured, (PhotoDate{2020, 5, 1, {}}));
    EXPECT_EQ(parse_photo_xmp(packet("xmp:CreateDate=\"2020-05-01T10\"", "")).captured, std::nullopt);
}

TEST(PhotoXmp, BrokenPacketsKeepWhatCameBeforeAndDtdsAreRefused) {
    const std::string whole = packet("", "<dc:title>Kept</dc:title><photoshop:City>Lost");
    const PhotoFacts cut = parse_photo_xmp(whole.substr(0, whole.find("Lost") + 4));
    EXPECT_EQ(cut.title, "Kept");
    EXPECT_EQ(cut.city, std::nullopt);

    const std::string doctype = "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaaaaaaaa\">]>" + packet("", "<dc:title>&a;</dc:title>");
    EXPECT_EQ(parse_photo_xmp(doctype).title, std::nullopt);

    // UTF-16 little-endian without a mark reads like its UTF-8 form.
    const std::string utf8 = packet("", "<dc:title>Sommer \u00e9t\u00e9</dc:title>");
    std::string utf16;
    for (const char16_t unit : utf8::to_utf16(utf8)) utf16 += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    EXPECT_EQ(parse_photo_xmp(decode_xmp_text(bytes_of(utf16))).title, "Sommer \u00e9t\u00e9");
}

}  // namespace
}  // namespace nuvra::input::photo_meta
