// nuvra::Result and nuvra::Error: how fallible operations report failure across areas.
// Header-only; no dependencies beyond the standard library. Safe to use from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace nuvra {

// Coarse classification that callers branch on; the message is what a person reads.
enum class ErrorKind : std::uint8_t {
    Other,
    NotFound,          // a file, device or entry that does not exist
    InvalidData,       // content that cannot be read as what it should be (bad UTF-8, bad JSON)
    InvalidInput,      // a request or argument that is not acceptable
    PermissionDenied,
    Io,                // an operating-system read or write failure
    UnexpectedEof,     // data that ends before a structure or a requested count is complete
    Unsupported,
    TimedOut,
    Cancelled,
};

struct Error {
    ErrorKind kind = ErrorKind::Other;
    std::string message;  // display text, complete on its own

    Error() = default;
    Error(ErrorKind k, std::string text) : kind(k), message(std::move(text)) {}
    explicit Error(std::string text) : message(std::move(text)) {}

    const std::string& text() const { return message; }
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for `return fail(ErrorKind::NotFound, "...")` in functions returning Result<T>.
inline std::unexpected<Error> fail(ErrorKind kind, std::string text) {
    return std::unexpected<Error>(Error(kind, std::move(text)));
}
inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error(std::move(text)));
}

// The same failure with the caller's context before its text: "sending: Broken pipe".
inline std::unexpected<Error> fail_with_context(std::string_view what, const Error& error) {
    std::string text(what);
    text += ": ";
    text += error.message;
    return std::unexpected<Error>(Error(error.kind, std::move(text)));
}

}  // namespace nuvra
