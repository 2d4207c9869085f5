// src/native/display/publisher_error.h: the errors of a frame publisher that hands rendered
// frames to an outside viewer, with the texts the log and the notices show. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace nuvra::native::display {

struct PublisherError {
    struct NoDevice {};
    struct Inner {
        std::string error;  // the platform error's own text
    };
    struct Failed {
        std::string operation;
        std::string error;
    };
    struct NullResult {
        std::string function;
    };
    struct CopyTimeout {
        std::uint64_t ms = 0;
    };
    struct Thread {};
    std::variant<NoDevice, Inner, Failed, NullResult, CopyTimeout, Thread> kind;

    std::string text() const;
};

}  // namespace nuvra::native::display
