#include <memory>

#include <unicode/ucal.h>
#include <unicode/udat.h>

#include "core/utf8.h"
#include "ui/format/format.h"

namespace nuvra::ui {
namespace {

struct CalendarCloser {
    void operator()(UCalendar* c) const { ucal_close(c); }
};
struct FormatCloser {
    void operator()(UDateFormat* f) const { udat_close(f); }
};

// One style of the default locale (the user's) in the default time zone; none on failure.
std::optional<std::string> format_with(UDateFormatStyle time_style, UDateFormatStyle date_style, UDate when) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, FormatCloser> format(
        udat_open(time_style, date_style, nullptr, nullptr, -1, nullptr, -1, &status));
    if (U_FAILURE(status)) return std::nullopt;
    UChar buffer[128];
    const int32_t length = udat_format(format.get(), when, buffer, 128, nullptr, &status);
    if (U_FAILURE(status) || length <= 0 || length > 128) return std::nullopt;
    return utf8::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(length)));
}

}  // namespace

std::optional<std::string> date_time_text(std::uint16_t year, std::uint8_t month, std::uint8_t day,
                                          std::optional<ClockTime> time) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCalendar, CalendarCloser> calendar(ucal_open(nullptr, -1, nullptr, UCAL_GREGORIAN, &status));
    if (U_FAILURE(status)) return std::nullopt;
    // Strict, so that a day or month out of range is refused instead of rolling over.
    ucal_setAttribute(calendar.get(), UCAL_LENIENT, 0);
    ucal_clear(calendar.get());
    ucal_setDateTime(calendar.get(), year, static_cast<int32_t>(month) - 1, day, time ? time->hour : 0,
                     time ? time->minute : 0, 0, &status);
    const UDate when = ucal_getMillis(calendar.get(), &status);
    if (U_FAILURE(status) || (time && (time->hour > 23 || time->minute > 59))) return std::nullopt;
    auto text = format_with(UDAT_NONE, UDAT_SHORT, when);
    if (!text || !time) return text;
    const auto clock = format_with(UDAT_SHORT, UDAT_NONE, when);
    if (!clock) return std::nullopt;
    return *text + " " + *clock;
}

}  // namespace nuvra::ui
