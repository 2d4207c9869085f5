#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/format/format.h"

namespace nuvra::ui {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(UiFormat, Clock) {
    struct Case {
        float seconds;
        bool is_long;
        std::string_view text;
    };
    const Case cases[] = {
        {0, false, "0:00"},     {59.9f, false, "0:59"},     {3599, false, "59:59"},   {3600, false, "1:00:00"},
        {5, true, "0:00:05"},   {3725, true, "1:02:05"},    {3725, false, "1:02:05"}, {-1, false, "0:00"},
        {kNan, true, "0:00:00"}, {kInf, false, "0:00"},     {360000, false, "100:00:00"},
        {-0.0f, false, "0:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_clock(c.seconds, c.is_long), c.text) << c.seconds;
}

TEST(UiFormat, TimeLabelsCarryUpToTheNextMillisecond) {
    struct Case {
        bool present;
        std::int64_t time;
        bool use_value;
        const char* label;
    };
    for (const Case& c : std::initializer_list<Case>{
             {true, 1, true, "0:00.001"},
             {true, 0, true, "0:00.000"},
             {true, 35'999'990'001, true, "1:00:00.000"},
             {true, -5, true, "0:00.000"},
             {true, 754'321'000, true, "1:15.433"},
             {false, 10, true, ""},
             {true, 36'000'000'000, false, "0:00:00.000"},
             {true, 10, false, "0:00.000"},
             {true, INT64_MAX, true, "256204778:48:05.477"},
         })
        EXPECT_EQ(format_time_label(c.present, c.time, c.use_value), c.label) << c.time;
}

TEST(UiFormat, TrimmedDecimals) {
    EXPECT_EQ(trim_decimal(2.0), "2");
    EXPECT_EQ(trim_decimal(2.5), "2.5");
    EXPECT_EQ(trim_decimal(0.04), "0");
}

TEST(UiFormat, SliderFormattersAtOneEighth) {
    struct Case {
        std::string (*format)(float);
        std::string_view text;
    };
    const Case cases[] = {
        {fmt_signed_percent_tenths, "+12.5%"}, {fmt_percent_int, "13%"},      {fmt_signed_ms, "0 ms"},
        {fmt_percent_float, "12%"},            {fmt_signed_percent, "+13%"},  {fmt_pow2_factor, "1.09"},
        {fmt_two_decimals, "0.12"},            {fmt_signed_px, "0 px"},       {fmt_metres, "0.1 m"},
        {fmt_signed_metres, "+0.1 m"},         {fmt_degrees, "0\u00b0"},      {fmt_factor_x, "0.12x"},
        {fmt_per_mille, "0\u2030"},            {fmt_factor_times, "0.12\u00d7"},
        {fmt_percent_two_decimals, "0.12 %"},  {fmt_percent_spaced, "0 %"},   {fmt_integer, "0"},
        {fmt_seconds, "0.12 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.format(0.125f), c.text);
    EXPECT_EQ(fmt_forward(fmt_seconds)(0.125f), "0.12 s");
}

TEST(UiFormat, SignsAndSpecialValues) {
    EXPECT_EQ(fmt_signed_percent(-0.001f), "0%");  // a rounded zero has no sign
    EXPECT_EQ(fmt_signed_percent(0.006f), "+1%");
    EXPECT_EQ(fmt_signed_percent(-0.006f), "-1%");
    EXPECT_EQ(fmt_signed_ms(-2.5f), "-3 ms");  // half away from zero
    EXPECT_EQ(fmt_percent_int(kNan), "0%");
    EXPECT_EQ(fmt_percent_int(1e30f), "2147483647%");
    EXPECT_EQ(fmt_two_decimals(kNan), "NaN");
    EXPECT_EQ(fmt_signed_px(kInf), "+inf px");
    EXPECT_EQ(fmt_integer(-kInf), "-inf");

    EXPECT_EQ(format_signed_decimals(2, 0.004f), "0.00");
    EXPECT_EQ(format_signed_decimals(2, 0.006f), "+0.01");
    EXPECT_EQ(format_signed_decimals(2, -1.5f), "-1.50");
    EXPECT_EQ(format_signed_decimals(0, 0.4f), "0");
}

TEST(UiFormat, OffAndReadingTexts) {
    i18n::ScopedLanguageOverride english(i18n::kEnglish);
    EXPECT_EQ(format_value_or_off(0), "Off");
    EXPECT_EQ(format_value_or_off(-0.3f), "Off");
    EXPECT_EQ(format_value_or_off(0.004f), "0 %");
    EXPECT_EQ(format_value_or_off(0.125f), "12 %");  // 12.5 rounds to the even 12
    EXPECT_EQ(format_value_or_off(0.5f), "50 %");
    EXPECT_EQ(format_value_or_off(kNan), "NaN %");
    EXPECT_EQ(format_value_or_off_entry()(0), "Off");

    EXPECT_EQ(subtitle_reading_text(1, 1.0f), "Reading the subtitles: 99 %");
    EXPECT_EQ(subtitle_reading_text(1, -0.2f), "Reading the subtitles: 0 %");
    EXPECT_EQ(subtitle_reading_text(1, 0.427f), "Reading the subtitles: 42 %");
    EXPECT_EQ(subtitle_reading_text(0, 0.5f), i18n::tr("subtitleLines.readingUnknown").str());

    i18n::ScopedLanguageOverride german(i18n::kGerman);
    EXPECT_EQ(format_value_or_off(0), i18n::tr("value.off").str());
    EXPECT_NE(format_value_or_off(0), "Off");
}

TEST(UiFormat, DatesInTheUsersFormat) {
    // The test runs with LC_ALL=de_DE.UTF-8: short dates are dd.MM.yy, times HH:mm.
    EXPECT_EQ(date_time_text(2024, 3, 7, std::nullopt), "07.03.24");
    EXPECT_EQ(date_time_text(2024, 3, 7, ClockTime{14, 5}), "07.03.24 14:05");
    EXPECT_EQ(date_time_text(2024, 2, 29, ClockTime{0, 0}), "29.02.24 00:00");
    EXPECT_FALSE(date_time_text(2023, 2, 29, std::nullopt));
    EXPECT_FALSE(date_time_text(2024, 13, 1, std::nullopt));
    EXPECT_FALSE(date_time_text(2024, 0, 1, std::nullopt));
    EXPECT_FALSE(date_time_text(2024, 1, 1, ClockTime{24, 0}));
}

}  // namespace
}  // namespace nuvra::ui
