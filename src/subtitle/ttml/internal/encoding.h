// Text encoding of a subtitle document: byte-order marks, UTF-8, else a detected character set.
// Every undecodable sequence becomes U+FFFD. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace nuvra::subtitle::ttml {

// The document's text as UTF-8. Unlike a list file, text after a UTF-8 mark is taken as UTF-8
// whatever it holds.
std::string decode_document_text(std::string_view bytes);

}  // namespace nuvra::subtitle::ttml
