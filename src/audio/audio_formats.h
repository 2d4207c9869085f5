// Plain value types that every audio sub-library shares: the PCM output layouts, the compressed
// formats that can pass through to a receiver and the carrier that describes such a stream.
// Header only; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nuvra::audio {

// Times on the audio side are 100 ns ticks; this marks "none" in a shared atomic.
inline constexpr std::int64_t kNoTicks = INT64_MIN;
inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
// The PCM side always runs packed 32-bit float at this rate.
inline constexpr std::uint32_t kOutputRateHz = 48'000;

// Milliseconds as messages show them: ticks / 10,000, truncated.
constexpr std::int64_t ticks_to_ms(std::int64_t ticks) { return ticks / 10'000; }

// channels = 2 x code + 2.
enum class OutputLayout : std::uint8_t { Stereo = 0, Quad = 1, Surround51 = 2, Surround71 = 3 };

constexpr std::uint16_t layout_channels(OutputLayout layout) {
    return static_cast<std::uint16_t>(2 * static_cast<unsigned>(layout) + 2);
}
// FFmpeg's native channel mask: FL FR / FL FR BL BR / FL FR FC LFE SL SR / FL FR FC LFE BL BR SL SR.
constexpr std::uint64_t layout_mask(OutputLayout layout) {
    constexpr std::uint64_t masks[] = {0x3, 0x33, 0x60F, 0x63F};
    return masks[static_cast<unsigned>(layout) & 3];
}
constexpr std::string_view layout_name(OutputLayout layout) {
    constexpr std::string_view names[] = {"Stereo", "Quad", "Surround51", "Surround71"};
    return names[static_cast<unsigned>(layout) & 3];
}

enum class BitstreamFormat : std::uint8_t { Ac3 = 0, Eac3 = 1, DtsCore = 2, DtsHdHra = 3, DtsHdMa = 4, TrueHd = 5 };

constexpr std::string_view bitstream_display_name(BitstreamFormat format) {
    constexpr std::string_view names[] = {"Dolby Digital",          "Dolby Digital Plus", "DTS",
                                          "DTS-HD High Resolution", "DTS-HD Master Audio", "Dolby TrueHD"};
    return names[static_cast<unsigned>(format) % 6];
}

// The IEC 61937 carrier of one compressed stream: 16-bit PCM frames of `carrier_channels`.
struct PassthroughDescriptor {
    std::uint32_t carrier_rate_hz = 0;
    std::uint32_t content_rate_hz = 0;
    std::uint32_t content_channels = 0;
    std::uint16_t carrier_channels = 2;
    BitstreamFormat format = BitstreamFormat::Ac3;

    std::uint32_t bytes_per_frame() const { return carrier_channels * 2u; }
    bool operator==(const PassthroughDescriptor&) const = default;
};

// "1.5x", "1.25x", "2x" for per-mille speeds.
inline std::string speed_text(std::uint32_t per_mille) {
    std::string text = std::to_string(per_mille / 1000);
    if (const unsigned rest = per_mille % 1000; rest != 0) {
        std::string digits = std::to_string(rest + 1000).substr(1);
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text + "x";
}

}  // namespace nuvra::audio
