#include "subtitle/ttml/internal/encoding.h"

#include "core/text_encoding/text_encoding.h"
#include "core/utf8.h"

namespace nuvra::subtitle::ttml {

std::string decode_document_text(std::string_view b) {
    if (b.starts_with("\xEF\xBB\xBF")) return utf8::sanitize(b.substr(3));
    return text_encoding::decode_text_bytes(b);
}

}  // namespace nuvra::subtitle::ttml
