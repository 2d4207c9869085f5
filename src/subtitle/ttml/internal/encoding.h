// Text encoding of a subtitle document: byte-order marks, UTF-8, else a detected character set.
// Every undecodable sequence becomes U+FFFD. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace nuvra::subtitle::ttml {

// UTF-16 units in pairs of bytes (an odd last byte is ignored); unpaired surrogates give U+FFFD.
std::string decode_utf16_bytes(std::string_view bytes, bool big_endian);

// The document's text as UTF-8.
std::string decode_document_text(std::string_view bytes);

// Converts `bytes` from the named character set with iconv; U+FFFD for each undecodable byte.
// Falls back to Windows-1252 when iconv does not know the name.
std::string convert_to_utf8(std::string_view bytes, const std::string& charset);

// The character set that the detector names for `bytes`, or empty when it names none.
std::string detect_charset(std::string_view bytes);

}  // namespace nuvra::subtitle::ttml
