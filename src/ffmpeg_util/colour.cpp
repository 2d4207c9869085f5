#include "ffmpeg_util/colour.h"

#include <fmt/core.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "logging/logging.h"

namespace nuvra::ffmpeg_util {
namespace cc = colour_code;

std::uint8_t primaries_code(int tag) {
    switch (tag) {
        case AVCOL_PRI_BT709: return cc::kPrimariesBt709;
        case AVCOL_PRI_BT470BG: return cc::kPrimariesBt470bg;
        case AVCOL_PRI_SMPTE170M: return cc::kPrimariesSmpte170m;
        case AVCOL_PRI_BT2020: return cc::kPrimariesBt2020;
        case AVCOL_PRI_SMPTE431: return cc::kPrimariesSmpte431;
        case AVCOL_PRI_SMPTE432: return cc::kPrimariesSmpte432;
        default: return cc::kUnknown;
    }
}

std::uint8_t transfer_code(int tag) {
    switch (tag) {
        case AVCOL_TRC_BT709:
        case AVCOL_TRC_BT2020_10:
        case AVCOL_TRC_BT2020_12: return cc::kTransferBt709;
        case AVCOL_TRC_IEC61966_2_1: return cc::kTransferSrgb;
        case AVCOL_TRC_GAMMA22: return cc::kTransferGamma22;
        case AVCOL_TRC_SMPTE2084: return cc::kTransferPq;
        case AVCOL_TRC_ARIB_STD_B67: return cc::kTransferHlg;
        default: return cc::kUnknown;
    }
}

std::uint8_t matrix_code(int tag) {
    // H.273 matrix 15 is IPT-C2; FFmpeg 5.1 has no name for it yet.
    constexpr int kH273IptC2 = 15;
    switch (tag) {
        case AVCOL_SPC_BT709: return cc::kMatrixBt709;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: return cc::kMatrixBt601;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return cc::kMatrixBt2020;
        case kH273IptC2: return cc::kMatrixIptC2;
        default: return cc::kUnknown;
    }
}

ColourDescription frame_color_tags(const StreamColourFacts& facts, std::uint32_t picture_height) {
    ColourDescription out;
    out.matrix = matrix_code(facts.matrix);
    if (out.matrix == cc::kUnknown) out.matrix = picture_height >= 720 ? cc::kMatrixBt709 : cc::kMatrixBt601;
    if (out.matrix == cc::kMatrixIptC2) {
        out.primaries = cc::kPrimariesBt2020;
        out.transfer = cc::kTransferPq;
        out.is_full_range = true;
    } else {
        out.primaries = primaries_code(facts.primaries);
        if (out.primaries == cc::kUnknown) {
            out.primaries = out.matrix == cc::kMatrixBt601   ? cc::kPrimariesSmpte170m
                            : out.matrix == cc::kMatrixBt709 ? cc::kPrimariesBt709
                                                             : cc::kPrimariesBt2020;
        }
        out.transfer = transfer_code(facts.transfer);
        if (out.transfer == cc::kUnknown) {
            out.transfer = out.matrix == cc::kMatrixBt2020 ? cc::kTransferPq : cc::kTransferBt709;
        }
        out.is_full_range = facts.range == AVCOL_RANGE_JPEG;
    }
    if (facts.max_cll || facts.max_fall) {
        out.light_levels = LightLevels{facts.max_cll.value_or(0), facts.max_fall.value_or(0)};
    }
    return out;
}

std::string describe_colour(const ColourDescription& d) {
    const char* suffix = "";
    if (d.transfer >= 4) suffix = " [HDR]";
    else if (d.matrix == cc::kMatrixBt2020) suffix = " [wide-gamut SDR]";
    return fmt::format("source colorimetry: matrix={} range={} primaries={} transfer={} mastering={}{}",
                       d.matrix, d.is_full_range ? "full" : "limited", d.primaries, d.transfer,
                       d.has_mastering ? "yes" : "none", suffix);
}

ColourDescription describe_source_colour(const StreamColourFacts& facts, std::uint32_t picture_height) {
    constexpr const char* kTarget = "nuvra::ffmpeg_util";
    const ColourDescription description = frame_color_tags(facts, picture_height);
    if (matrix_code(facts.matrix) == cc::kMatrixBt2020 && transfer_code(facts.transfer) == cc::kUnknown) {
        NUVRA_LOG_WARN(kTarget, "BT.2020 matrix without transfer-function tag - assuming PQ (HDR10)");
    }
    NUVRA_LOG_INFO(kTarget, "{}", describe_colour(description));
    return description;
}

}  // namespace nuvra::ffmpeg_util
