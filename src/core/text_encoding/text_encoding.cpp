#include "core/text_encoding/text_encoding.h"

#include <errno.h>
#include <iconv.h>
#include <uchardet/uchardet.h>

#include <memory>
#include <type_traits>

#include "core/utf8.h"

namespace nuvra::text_encoding {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct IconvHandle {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    ~IconvHandle() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
};

}  // namespace

std::string decode_utf16_bytes(std::string_view bytes, bool big_endian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t k = 0; k < units.size(); ++k) {
        const auto a = static_cast<unsigned char>(bytes[2 * k]), b = static_cast<unsigned char>(bytes[2 * k + 1]);
        units[k] = static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
    }
    return utf8::from_utf16(units);
}

std::string detect_charset(std::string_view bytes) {
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                                                  &uchardet_delete);
    if (!detector) return {};
    if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return {};
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name ? std::string(name) : std::string();
}

std::string convert_to_utf8(std::string_view bytes, const std::string& charset) {
    IconvHandle handle;
    if (!charset.empty()) handle.cd = iconv_open("UTF-8", charset.c_str());
    if (handle.cd == reinterpret_cast<iconv_t>(-1)) handle.cd = iconv_open("UTF-8", "WINDOWS-1252");
    if (handle.cd == reinterpret_cast<iconv_t>(-1)) return utf8::sanitize(bytes);
    std::string out;
    std::string chunk(4096, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* dst = chunk.data();
        std::size_t dst_left = chunk.size();
        const std::size_t rc = iconv(handle.cd, &in, &in_left, &dst, &dst_left);
        out.append(chunk.data(), chunk.size() - dst_left);
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // EILSEQ or a truncated sequence at the end: one replacement for the byte, then go on.
        out.append(kReplacement);
        ++in;
        --in_left;
        iconv(handle.cd, nullptr, nullptr, nullptr, nullptr);
    }
    return utf8::sanitize(out);
}

std::string decode_text_bytes(std::string_view b) {
    if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xFE)
        return decode_utf16_bytes(b.substr(2), false);
    if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFE && static_cast<unsigned char>(b[1]) == 0xFF)
        return decode_utf16_bytes(b.substr(2), true);
    if (b.starts_with("\xEF\xBB\xBF")) b.remove_prefix(3);
    if (utf8::is_valid(b)) return std::string(b);
    return convert_to_utf8(b, detect_charset(b));
}

}  // namespace nuvra::text_encoding
