// libFuzzer target: any bytes as a stored edit stack (the "deflate:" text, or base64 of the JSON),
// and the same bytes as the JSON of a stack's entries and of one op.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "editor/stack/stack_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)nuvra::editor::stack::decode_stored_stack(text, 1u << 20);
    const auto value = nuvra::json::Json::parse(text, nullptr, false);
    if (value.is_discarded()) return 0;
    if (value.is_array()) (void)nuvra::editor::stack::read_stack_entries(value);
    if (auto op = nuvra::editor::stack::deserialize_edit_op(value)) {
        (void)nuvra::editor::stack::serialize_edit_op(*op);
    }
    return 0;
}
