// The edit stack's envelope: its JSON document, the stored "deflate:" text and the lenient reading
// back of both.
#include <algorithm>

#include <fmt/core.h>

#include "core/codec/codec.h"
#include "core/utf8.h"
#include "editor/stack/stack_text.h"
#include "logging/logging.h"

namespace nuvra::editor::stack {
namespace {

using json::invalid_type;
using json::reject;

constexpr const char* kLog = "nuvra::editor";
constexpr const char* kStackLog = "nuvra::editor::stack";
constexpr std::string_view kPrefix = "deflate:";

Conversion<EditEntry> read_entry(const Json& value) {
    const Json* op = nullptr;
    const Json* enabled = nullptr;
    if (value.is_object()) {
        const auto found_op = value.find("op");
        if (found_op == value.end()) return reject(json::missing_field("op"));
        op = &*found_op;
        if (const auto found = value.find("enabled"); found != value.end()) enabled = &*found;
    } else if (value.is_array()) {
        if (value.empty()) return reject(json::invalid_length(0, "struct EditEntry with 2 elements"));
        if (value.size() > 2) return reject(json::invalid_length(value.size(), json::elements_in_sequence(2)));
        op = &value[0];
        if (value.size() == 2) enabled = &value[1];
    } else {
        return reject(invalid_type(value, "struct EditEntry"));
    }
    auto read_op = deserialize_edit_op(*op);
    if (!read_op) return reject(std::move(read_op.error()));
    EditEntry entry{.op = std::move(*read_op)};
    if (enabled) {
        auto flag = json::as_bool(*enabled);
        if (!flag) return reject(std::move(flag.error()));
        entry.enabled = *flag;
    }
    return entry;
}

std::unexpected<std::string> starting_empty(std::string reason) {
    NUVRA_LOG_WARN(kLog, "editor: edit-stack {}, starting empty", reason);
    return std::unexpected(std::move(reason));
}

std::unexpected<std::string> unparsable(std::string error) {
    NUVRA_LOG_WARN(kLog, "editor: edit-stack parse failed, starting empty: {}", error);
    return std::unexpected(std::move(error));
}

// The entries array of a parsed document.
Conversion<const Json*> entries_of(const Json& root) {
    if (root.is_object()) {
        const auto entries = root.find("entries");
        if (entries == root.end()) return static_cast<const Json*>(nullptr);
        if (!entries->is_array()) return reject(invalid_type(*entries, "a sequence"));
        return &*entries;
    }
    if (root.is_array()) {
        if (root.empty()) return static_cast<const Json*>(nullptr);
        if (root.size() > 1) return reject(json::invalid_length(root.size(), json::elements_in_sequence(1)));
        if (!root[0].is_array()) return reject(invalid_type(root[0], "a sequence"));
        return &root[0];
    }
    return reject(invalid_type(root, "struct EditStack"));
}

}  // namespace

bool op_holds_non_finite(const Json& op_object) {
    // The writer turns every non-finite number into null; an unset hdr "on" is the one null that
    // stands for a value.
    const auto tool = op_object.is_object() ? op_object.find("tool") : op_object.end();
    if (tool != op_object.end() && *tool == "hdr") {
        const auto on = op_object.find("on");
        if (on != op_object.end() && on->is_null()) {
            Json rest = op_object;
            rest.erase("on");
            return json::holds_null(rest);
        }
    }
    return json::holds_null(op_object);
}

EditStack read_stack_entries(const Json& entries) {
    return json::read_tolerant_list(entries, read_entry, [](std::size_t index, const std::string& error) {
        NUVRA_LOG_WARN(kStackLog, "editor: edit-stack entry {} rejected ({}); skipping", index, error);
    });
}

Conversion<Json> edit_stack_document(const EditStack& stack) {
    Json entries = Json::array();
    for (const EditEntry& entry : stack) {
        auto op = serialize_edit_op(entry.op);
        if (!op) return reject(std::move(op.error()));
        entries.push_back({{"enabled", entry.enabled}, {"op", std::move(*op)}});
    }
    return Json{{"entries", std::move(entries)}};
}

std::expected<std::string, EncodeRefusal> encode_edit_stack(const EditStack& stack) {
    auto document = edit_stack_document(stack);
    if (!document) {
        NUVRA_LOG_WARN(kLog, "editor: edit-stack serialize failed: {}", document.error());
        return std::unexpected(EncodeRefusal{.kind = EncodeRefusal::Kind::Serialize, .detail = document.error()});
    }
    const Json& entries = (*document)["entries"];
    if (std::any_of(entries.begin(), entries.end(), [](const Json& entry) { return op_holds_non_finite(entry["op"]); })) {
        NUVRA_LOG_WARN(kLog, "editor: edit-stack holds a non-finite value; leaving the sidecar as it is");
        return std::unexpected(EncodeRefusal{.kind = EncodeRefusal::Kind::NonFinite});
    }
    auto text = json::render_compact(*document);
    if (!text) {
        NUVRA_LOG_WARN(kLog, "editor: edit-stack serialize failed: {}", text.error());
        return std::unexpected(EncodeRefusal{.kind = EncodeRefusal::Kind::Serialize, .detail = text.error()});
    }
    auto packed = codec::zlib_compress({reinterpret_cast<const std::uint8_t*>(text->data()), text->size()}, 9);
    if (!packed) {
        NUVRA_LOG_WARN(kLog, "editor: edit-stack compress failed: {}", packed.error().text());
        return std::unexpected(EncodeRefusal{.kind = EncodeRefusal::Kind::Compress, .detail = packed.error().text()});
    }
    return std::string(kPrefix) + codec::base64_encode(*packed);
}

std::expected<EditStack, std::string> decode_stored_stack(std::string_view stored, std::size_t most_bytes) {
    const std::string_view text = utf8::trim(stored);
    std::vector<std::uint8_t> bytes;
    if (text.starts_with(kPrefix)) {
        auto packed = codec::base64_decode(text.substr(kPrefix.size()));
        if (!packed) return starting_empty(fmt::format("base64 decode failed: {}", packed.error().text()));
        auto inflated = codec::zlib_inflate(*packed, most_bytes);
        if (!inflated && inflated.error().is_too_large) {
            return starting_empty(fmt::format("inflates past {} bytes", most_bytes));
        }
        if (!inflated) return starting_empty(fmt::format("inflate failed: {}", inflated.error().detail));
        bytes = std::move(*inflated);
    } else {
        auto plain = codec::base64_decode(text);
        if (!plain) return starting_empty(fmt::format("base64 decode failed: {}", plain.error().text()));
        bytes = std::move(*plain);
    }
    const std::string_view document(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto root = json::parse_text(document, {.refuse_repeated_top_keys = true});
    if (!root) return unparsable(std::move(root.error()));
    auto entries = entries_of(*root);
    if (!entries) return unparsable(std::move(entries.error()));
    if (!*entries) return EditStack{};
    return read_stack_entries(**entries);
}

}  // namespace nuvra::editor::stack
