// The middle ellipsis: the beginning that fits, "…", and the kept tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"
#include "ui/text/middle_ellipsis.h"

namespace nuvra::ui {
namespace {

// Every character is 10 pixels wide, "…" included.
float ten_per_character(std::string_view text) {
    float width = 0;
    for (std::size_t i = 0; i < text.size(); (void)utf8::next_code_point(text, i)) width += 10;
    return width;
}

TEST(MiddleEllipsis, KeepsTheTail) {
    struct Case {
        std::string_view text;
        float width;
        std::size_t tail;
        std::string fitted;
    };
    const std::vector<Case> cases = {
        {"", 0, 8, ""},
        {"short.mkv", 100, 2, "short.mkv"},
        {"holiday-in-the-mountains-3d.mkv", 200, 8, "holiday-in-\u2026s-3d.mkv"},
        {"abcdef", 40, 10, "\u2026def"},       // tail longer than the text: no head
        {"abcdefghij", 50, 8, "\u2026ghij"},  // the tail loses characters from its front
        {"abcdefghij", 5, 8, "\u2026"},        // not even "…" fits: still "…"
        {"\U0001F600\U0001F601\U0001F602\U0001F603x", 40, 1, "\U0001F600\U0001F601\u2026x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ellipsize_to_width(ten_per_character, c.text, c.width, c.tail), c.fitted) << c.text;
}

}  // namespace
}  // namespace nuvra::ui
