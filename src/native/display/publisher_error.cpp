#include "native/display/publisher_error.h"

#include <fmt/format.h>

namespace nuvra::native::display {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::string PublisherError::text() const {
    return std::visit(
        Overloaded{
            [](const NoDevice&) { return std::string("no D3D11 device on the rendering adapter"); },
            [](const Inner& e) { return e.error; },
            [](const Failed& e) { return fmt::format("{} failed: {}", e.operation, e.error); },
            [](const NullResult& e) { return fmt::format("{} returned null", e.function); },
            [](const CopyTimeout& e) { return fmt::format("frame copy did not finish within {} ms", e.ms); },
            [](const Thread&) { return std::string("publisher thread failed to start"); },
        },
        kind);
}

}  // namespace nuvra::native::display
