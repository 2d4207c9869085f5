#include <gtest/gtest.h>

#include "native/display/publisher_error.h"

namespace nuvra::native::display {
namespace {

TEST(PublisherError, EachKindReadsAsTheLogShowsIt) {
    using E = PublisherError;
    const std::pair<E, const char*> cases[] = {
        {E{E::NoDevice{}}, "no D3D11 device on the rendering adapter"},
        {E{E::Inner{"the mapping is gone"}}, "the mapping is gone"},
        {E{E::Failed{"frame copy", "device lost"}}, "frame copy failed: device lost"},
        {E{E::NullResult{"shm_open"}}, "shm_open returned null"},
        {E{E::CopyTimeout{250}}, "frame copy did not finish within 250 ms"},
        {E{E::Thread{}}, "publisher thread failed to start"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text);
}

}  // namespace
}  // namespace nuvra::native::display
