// An OpenEXR core read context over a byte source, with the library's messages kept instead of
// printed. Owned by one thread; the source must outlive the context.
#pragma once

#include <openexr.h>

#include <string>

#include "input/image/internal/byte_source.h"

namespace nuvra::input::image {

class ExrContext {
public:
    // Reads the file's meta data (magic number, version, headers). On failure `ok()` is false
    // and `message()` holds the library's reason.
    explicit ExrContext(ByteSource& source);
    ~ExrContext();
    ExrContext(const ExrContext&) = delete;
    ExrContext& operator=(const ExrContext&) = delete;

    bool ok() const { return context_ != nullptr; }
    exr_context_t get() const { return context_; }
    // The library's last message, else the text of `result`.
    std::string message(exr_result_t result) const;

private:
    static int64_t read(exr_const_context_t context, void* user, void* buffer, uint64_t size, uint64_t offset,
                        exr_stream_error_func_ptr_t error);
    static int64_t query_size(exr_const_context_t context, void* user);
    static void on_error(exr_const_context_t context, exr_result_t code, const char* text);

    ByteSource& source_;
    std::string message_;
    exr_context_t context_ = nullptr;
};

}  // namespace nuvra::input::image
