// Small DICOM files built byte by byte for the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/dicom/file.h"

namespace nuvra::dicom {

// A Part 10 file: preamble, meta group with the transfer syntax, then `body` as given.
struct FileBuilder {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(128, 0);
    bool big = false;

    void u16(std::uint16_t v, bool be) {
        if (be) { bytes.push_back(v >> 8); bytes.push_back(v & 0xFF); }
        else { bytes.push_back(v & 0xFF); bytes.push_back(v >> 8); }
    }
    void u32(std::uint32_t v, bool be) {
        if (be) { u16(v >> 16, true); u16(v & 0xFFFF, true); }
        else { u16(v & 0xFFFF, false); u16(v >> 16, false); }
    }
    // Explicit VR element with a short length.
    void element(std::uint16_t g, std::uint16_t e, const char* vr, const std::string& value, bool be = false) {
        u16(g, be);
        u16(e, be);
        bytes.push_back(vr[0]);
        bytes.push_back(vr[1]);
        const std::string_view v(vr, 2);
        if (v == "OB" || v == "OW" || v == "SQ" || v == "UN" || v == "UT") {
            bytes.push_back(0);
            bytes.push_back(0);
            u32(static_cast<std::uint32_t>(value.size()), be);
        } else {
            u16(static_cast<std::uint16_t>(value.size()), be);
        }
        bytes.insert(bytes.end(), value.begin(), value.end());
    }
    static std::string us(std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
    explicit FileBuilder(const std::string& syntax) {
        bytes.insert(bytes.end(), {'D', 'I', 'C', 'M'});
        std::string uid = syntax;
        if (uid.size() % 2) uid.push_back('\0');
        element(0x0002, 0x0010, "UI", uid);
    }
    SharedBytes done() const { return std::make_shared<const std::vector<std::uint8_t>>(bytes); }
};

}  // namespace nuvra::dicom
