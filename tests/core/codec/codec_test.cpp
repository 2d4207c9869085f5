// Base64 and zlib streams of core/codec, and the strict JSON text reader of core/json.
#include <gtest/gtest.h>

#include <zlib.h>

#include "core/codec/codec.h"
#include "core/hash.h"
#include "core/json/json.h"

namespace nuvra {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64Test, EncodesAndDecodesWithPadding) {
    for (std::string_view plain : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        const std::string text = codec::base64_encode(plain);
        auto back = codec::base64_decode(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, bytes_of(plain));
    }
    EXPECT_EQ(codec::base64_encode(std::string_view("foob")), "Zm9vYg==");
    EXPECT_EQ(codec::base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(Base64Test, RefusesEverythingButCanonicalText) {
    for (std::string_view bad : {"Zm9vYg", "Zm9vYg=", "Zm9v\nYg==", "Zm9vYh==", "Zm9=vYg=", "-_8=", "Zm9vY===", " Zm8="}) {
        auto decoded = codec::base64_decode(bad);
        ASSERT_FALSE(decoded) << bad;
        EXPECT_EQ(decoded.error().kind, ErrorKind::InvalidData);
    }
}

TEST(ZlibTest, RoundTripsAtLevelNineWithTheMaximumCompressionHeader) {
    const std::vector<std::uint8_t> plain = bytes_of(std::string(100000, 'x') + "tail");
    auto packed = codec::zlib_compress(plain, 9);
    ASSERT_TRUE(packed);
    EXPECT_EQ((*packed)[0], 0x78);
    EXPECT_EQ((*packed)[1], 0xDA);
    auto back = codec::zlib_inflate(*packed, plain.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);
}

TEST(ZlibTest, InflatingStopsAtTheCapAndReportsDamage) {
    const std::vector<std::uint8_t> plain(5000, 7);
    auto packed = codec::zlib_compress(plain, 9);
    ASSERT_TRUE(packed);
    EXPECT_TRUE(codec::zlib_inflate(*packed, 5000));
    auto over = codec::zlib_inflate(*packed, 4999);
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().is_too_large);

    std::vector<std::uint8_t> damaged = *packed;
    damaged.back() ^= 0xFF;  // the Adler-32 trailer
    auto bad = codec::zlib_inflate(damaged, 1 << 20);
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().is_too_large);
    EXPECT_FALSE(bad.error().detail.empty());

    std::vector<std::uint8_t> truncated(packed->begin(), packed->begin() + 6);
    EXPECT_FALSE(codec::zlib_inflate(truncated, 1 << 20));
}

TEST(HashTest, MatchesTheReferenceValues) {
    Fnv1a64 fnv;
    for (char c : std::string_view("a")) fnv.byte(static_cast<std::uint8_t>(c));
    EXPECT_EQ(fnv.value(), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(Fnv1a64{}.value(), 0xcbf29ce484222325ULL);
    // SipHash-1-3 with zero keys: the empty input, and one shorter than a word.
    EXPECT_EQ(siphash13({}), 0xd1fba762150c532cULL);
    const std::string_view text = "siphash";
    EXPECT_EQ(siphash13({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0x8264ceeccb16bcbeULL);
}

TEST(JsonTextTest, RepeatedTopKeysAreRefusedOnlyWhenAsked) {
    const std::string_view text = R"({"entries":[1],"inner":{"a":1,"a":2},"entries":[2]})";
    auto lenient = json::parse_text(text);
    ASSERT_TRUE(lenient);
    EXPECT_EQ((*lenient)["entries"], json::Json::array({2}));
    EXPECT_EQ((*lenient)["inner"]["a"], 2);
    auto strict = json::parse_text(text, {.refuse_repeated_top_keys = true});
    ASSERT_FALSE(strict);
    EXPECT_TRUE(strict.error().starts_with("duplicate field `entries`")) << strict.error();
    EXPECT_TRUE(json::parse_text(R"({"a":{"b":1},"c":{"b":2}})", {.refuse_repeated_top_keys = true}));
}

TEST(JsonTextTest, FixedArraysNameTheWantedLength) {
    using json::Json;
    EXPECT_EQ(json::as_f32_array<2>(Json::array({1})).error(), "invalid length 1, expected an array of length 2");
    EXPECT_EQ(json::as_f32_array<1>(Json::array({1, 2})).error(), "invalid length 2, expected 1 element in sequence");
    EXPECT_EQ(json::as_f32_array<2>(Json("x")).error(), "invalid type: string \"x\", expected an array of length 2");
    EXPECT_EQ(json::as_f32_array<2>(Json::array({1.5, -2})), (std::array<float, 2>{1.5f, -2.0f}));
}

}  // namespace
}  // namespace nuvra
