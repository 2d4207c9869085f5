// Text of files made elsewhere (subtitles, playlists) turned into UTF-8: UTF-16 in either byte
// order, and legacy encodings guessed by a detector and converted. Every undecodable sequence
// becomes U+FFFD. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace nuvra::text_encoding {

// UTF-16 units in pairs of bytes (an odd last byte is ignored); unpaired surrogates give U+FFFD.
std::string decode_utf16_bytes(std::string_view bytes, bool big_endian);

// Converts `bytes` from the named character set with iconv; U+FFFD for each undecodable byte.
// Falls back to Windows-1252 when iconv does not know the name.
std::string convert_to_utf8(std::string_view bytes, const std::string& charset);

// The character set that the detector names for `bytes`, or empty when it names none.
std::string detect_charset(std::string_view bytes);

// The text of a file: a UTF-16 byte-order mark (FF FE, FE FF) decodes the rest as UTF-16; a UTF-8
// mark is dropped; then valid UTF-8 stays as it is and anything else is converted from the
// encoding the detector guesses for all of it.
std::string decode_text_bytes(std::string_view bytes);

}  // namespace nuvra::text_encoding
