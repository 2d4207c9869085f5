// Links from outside: what may open after the user agrees, and what is refused before asking.
#include <gtest/gtest.h>

#include "launch/outside_link.h"

namespace nuvra::launch {
namespace {

TEST(OutsideLink, KeepsStreamLinksWithTheirHeaderNames) {
    const auto link = read_outside_link("NUVRA://open?url=https%3A%2F%2Fh%2Fv.m3u8&referer=https%3A%2F%2Fsite&useragent=UA");
    ASSERT_TRUE(link) << link.error().text();
    EXPECT_EQ(link->url, "https://h/v.m3u8");
    ASSERT_EQ(link->headers.size(), 2u);
    EXPECT_EQ(link->headers[0].name, "Referer");
    EXPECT_EQ(link->headers[1].name, "User-Agent");
}

TEST(OutsideLink, RefusesLocalProtocolsRawTcpAndCredentials) {
    for (const char* text : {"nuvra://open?url=file%3A%2F%2F%2Fetc%2Fpasswd", "nuvra://open?url=concat%3Aa%7Cb",
                             "nuvra://open?url=subfile%2C%2C0%2C%2C%3Ax", "nuvra://open?url=data%3Atext%2Fplain%2Cx",
                             "nuvra://open?url=tcp%3A%2F%2F10.0.0.1%3A22", "nuvra://open?url=TCP%3A%2F%2Fh%3A1",
                             "nuvra://open?url=https%3A%2F%2Fh&cookie=session%3D1",
                             "nuvra://open?url=https%3A%2F%2Fh&header=Authorization%3A%20Basic%20x",
                             "nuvra://open?url=%zz", "nuvra://open"}) {
        const auto link = read_outside_link(text);
        EXPECT_FALSE(link) << text;
        if (!link) {
            EXPECT_FALSE(link.error().text().empty());
        }
    }
}

}  // namespace
}  // namespace nuvra::launch
