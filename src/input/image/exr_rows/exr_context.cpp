#include "input/image/exr_rows/exr_context.h"

namespace nuvra::input::image {

ExrContext::ExrContext(ByteSource& source) : source_(source) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = &ExrContext::on_error;
    init.user_data = this;
    init.read_fn = &ExrContext::read;
    init.size_fn = &ExrContext::query_size;
    init.flags = EXR_CONTEXT_FLAG_SILENT_HEADER_PARSE;
    exr_context_t context = nullptr;
    const exr_result_t result = exr_start_read(&context, "picture", &init);
    if (result == EXR_ERR_SUCCESS) {
        context_ = context;
    } else {
        if (message_.empty()) message_ = exr_get_default_error_message(result);
        if (context) exr_finish(&context);
    }
}

ExrContext::~ExrContext() {
    if (context_) exr_finish(&context_);
}

std::string ExrContext::message(exr_result_t result) const {
    return message_.empty() ? std::string(exr_get_default_error_message(result)) : message_;
}

int64_t ExrContext::read(exr_const_context_t, void* user, void* buffer, uint64_t size, uint64_t offset,
                         exr_stream_error_func_ptr_t) {
    auto* self = static_cast<ExrContext*>(user);
    auto got = self->source_.read_at(offset, std::span(static_cast<std::uint8_t*>(buffer), size));
    if (!got) {
        self->message_ = got.error().text();
        return -1;
    }
    return static_cast<int64_t>(*got);
}

int64_t ExrContext::query_size(exr_const_context_t, void* user) {
    auto size = static_cast<ExrContext*>(user)->source_.size();
    return size ? static_cast<int64_t>(*size) : -1;
}

void ExrContext::on_error(exr_const_context_t context, exr_result_t code, const char* text) {
    void* user = nullptr;
    if (exr_get_user_data(context, &user) != EXR_ERR_SUCCESS || !user) return;
    auto* self = static_cast<ExrContext*>(user);
    self->message_ = text && *text ? text : exr_get_default_error_message(code);
}

}  // namespace nuvra::input::image
