#include "video/dvd/title_input.h"

#include <fmt/core.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/utf8.h"
#include "logging/logging.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace nuvra::video::dvd {
namespace {

constexpr std::string_view kTitlePrefix = "nuvra-dvd-title-";
constexpr std::string_view kStretchPrefix = "nuvra-dvd-stretch-";

template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

class StretchByteSource final : public ffmpeg_util::CustomByteSource {
public:
    explicit StretchByteSource(StretchReader reader) : reader_(std::move(reader)) {}
    int read(std::uint8_t* buffer, int size) override {
        if (size < 0) return AVERROR_EOF;
        auto got = reader_.read(std::span(buffer, static_cast<std::size_t>(size)));
        if (!got) {
            NUVRA_LOG_DEBUG(kLogTarget, "dvd: reading the stretch failed: {}", got.error().text());
            return AVERROR(EIO);
        }
        return *got == 0 ? AVERROR_EOF : static_cast<int>(*got);
    }
    std::int64_t seek_to(std::int64_t offset) override {
        if (offset < 0) return -1;
        auto at = reader_.seek(input::archive::SeekOrigin::Start, offset);
        return at ? static_cast<std::int64_t>(*at) : -1;
    }
    std::int64_t size() override { return static_cast<std::int64_t>(reader_.total_size()); }

private:
    StretchReader reader_;
};

DiscError stream_failure(std::string text) {
    DiscError error{.kind = DiscError::Kind::StreamOpenFailed};
    error.detail = std::move(text);
    return error;
}

}  // namespace

std::optional<VirtualName> parse_dvd_virtual_name(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (!utf8::is_valid(name) || !name.ends_with(".vob") || !path.has_parent_path()) return std::nullopt;
    const std::string_view body = std::string_view(name).substr(0, name.size() - 4);
    if (body.starts_with(kTitlePrefix)) {
        const auto number = parse_unsigned<std::uint32_t>(body.substr(kTitlePrefix.size()));
        if (!number || *number == 0) return std::nullopt;
        return VirtualName{path.parent_path(), TitleRequest{*number}};
    }
    if (!body.starts_with(kStretchPrefix) || body.size() == kStretchPrefix.size()) return std::nullopt;
    std::string_view rest = body.substr(kStretchPrefix.size());
    PlayStretch s;
    switch (rest.front()) {
        case 'f': s.domain = DvdDomain::FirstPlay; break;
        case 'm': s.domain = DvdDomain::ManagerMenu; break;
        case 's': s.domain = DvdDomain::SetMenu; break;
        case 't': s.domain = DvdDomain::Title; break;
        default: return std::nullopt;
    }
    rest.remove_prefix(1);
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t dash = rest.find('-', at);
        parts.push_back(rest.substr(at, dash == std::string_view::npos ? std::string_view::npos : dash - at));
        if (dash == std::string_view::npos) break;
        at = dash + 1;
    }
    if (parts.size() != 6) return std::nullopt;
    const auto set = parse_unsigned<std::uint8_t>(parts[0]);
    const auto chain = parse_unsigned<std::uint16_t>(parts[1]);
    const auto unit = parse_unsigned<std::uint64_t>(parts[2]);
    const auto first = parse_unsigned<std::uint8_t>(parts[3]);
    const auto last = parse_unsigned<std::uint8_t>(parts[4]);
    const auto angle = parse_unsigned<std::uint8_t>(parts[5]);
    if (!set || !chain || !unit || !first || !last || !angle) return std::nullopt;
    s.title_set = *set;
    s.chain = *chain;
    s.menu_unit = *unit;
    s.first_cell = *first;
    s.last_cell = *last;
    s.angle = *angle;
    return VirtualName{path.parent_path(), s};
}

std::string dvd_virtual_name(const DvdRequest& request) {
    if (const auto* title = std::get_if<TitleRequest>(&request)) return fmt::format("nuvra-dvd-title-{}.vob", title->title.value_or(0));
    const auto& s = std::get<PlayStretch>(request);
    static constexpr char kLetters[] = {'f', 'm', 's', 't'};
    return fmt::format("nuvra-dvd-stretch-{}{}-{}-{}-{}-{}-{}.vob", kLetters[static_cast<unsigned>(s.domain) & 3], s.title_set,
                       s.chain, s.menu_unit, s.first_cell, s.last_cell, s.angle);
}

std::array<std::uint32_t, 16> palette_rgb(const Palette& palette) {
    std::array<std::uint32_t, 16> out{};
    const auto channel = [](float v) {
        const float rounded = std::round(v);
        return static_cast<std::uint32_t>(std::clamp(rounded, 0.0f, 255.0f));
    };
    for (std::size_t i = 0; i < 16; ++i) {
        const float y = 1.164f * (static_cast<float>(palette[i].y) - 16.0f);
        const float cr = static_cast<float>(palette[i].cr) - 128.0f, cb = static_cast<float>(palette[i].cb) - 128.0f;
        out[i] = channel(y + 1.596f * cr) << 16 | channel(y - 0.813f * cr - 0.391f * cb) << 8 | channel(y + 2.018f * cb);
    }
    return out;
}

std::string subtitle_extradata(const ResolvedPosition& position) {
    std::string text = fmt::format("size: {}x{}\npalette: ", position.video.width, position.video.height);
    const auto colours = palette_rgb(position.palette);
    for (std::size_t i = 0; i < colours.size(); ++i) text += fmt::format("{}{:06x}", i == 0 ? "" : ", ", colours[i]);
    return text + "\n";
}

DiscResult<TitleInput> dvd_title_streams(const std::filesystem::path& disc_path, const DvdRequest& request,
                                         std::shared_ptr<std::atomic<bool>> stop_flag) {
    auto disc = read_vmg_ifo(disc_path);
    if (!disc) return std::unexpected(disc.error());
    auto resolved = dvd_resolve_request(*disc, request);
    if (!resolved) {
        DiscError error{.kind = DiscError::Kind::Missing};
        error.subject = request_debug_text(request);
        return std::unexpected(std::move(error));
    }
    const ResolvedPosition& position = resolved->position;
    auto reader = dvd_open_stretch(*disc, position.domain(), position.cells, disc_path);
    if (!reader) return std::unexpected(reader.error());
    // A scrambled disc would only give garbage pictures: say so instead.
    for (int i = 0; i < 16; ++i) {
        std::array<std::uint8_t, 2048> sector{};
        auto got = input::archive::read_exact(*reader, sector);
        if (!got) break;
        if (pack_is_scrambled(sector)) return std::unexpected(DiscError{.kind = DiscError::Kind::CopyProtected});
    }
    if (auto back = reader->seek(input::archive::SeekOrigin::Start, 0); !back) {
        DiscError error{.kind = DiscError::Kind::ReadFailed};
        error.detail = back.error().text();
        return std::unexpected(std::move(error));
    }
    const std::string name = (disc_path / dvd_virtual_name(resolved->request)).string();
    ffmpeg_util::InputOptions options;
    options.forced_format = "mpeg";
    options.stop_flag = std::move(stop_flag);
    auto opened = ffmpeg_util::open_custom_input(std::make_unique<StretchByteSource>(std::move(*reader)), name, options);
    if (!opened) return std::unexpected(stream_failure(opened.error().message));
    AVFormatContext* context = opened->format_context();
    const std::string extradata = subtitle_extradata(position);
    TitleInput out{std::move(*opened), {}, {}, disc->titles, position.chapters, *resolved};
    const unsigned form = position.video.wide ? 1 : 0;
    for (const TitleAudioStream& audio : position.audio) {
        out.stream_ids.push_back(audio.id);
        if (audio.attributes.has_language)
            out.languages[audio.id] = std::string(audio.attributes.language.begin(), audio.attributes.language.end());
    }
    for (const TitleSubpictureStream& sub : position.subpictures) {
        const int id = 0x20 + (sub.ids[form] & 0x1F);
        AVStream* stream = nullptr;
        for (unsigned i = 0; i < context->nb_streams; ++i)
            if (context->streams[i]->id == id) stream = context->streams[i];
        if (!stream) {
            stream = avformat_new_stream(context, nullptr);
            if (!stream) return std::unexpected(stream_failure("Cannot allocate memory"));
            stream->id = id;
            stream->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
            stream->codecpar->codec_id = AV_CODEC_ID_DVD_SUBTITLE;
        }
        if (stream->codecpar->codec_id == AV_CODEC_ID_DVD_SUBTITLE) {
            av_freep(&stream->codecpar->extradata);
            stream->codecpar->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!stream->codecpar->extradata) return std::unexpected(stream_failure("Cannot allocate memory"));
            std::memcpy(stream->codecpar->extradata, extradata.data(), extradata.size());
            stream->codecpar->extradata_size = static_cast<int>(extradata.size());
            stream->codecpar->width = position.video.width;
            stream->codecpar->height = position.video.height;
        }
        out.stream_ids.push_back(static_cast<std::uint16_t>(id));
        const std::string language(sub.attributes.language.begin(), sub.attributes.language.end());
        if (sub.attributes.has_language && utf8::is_valid(language)) out.languages[static_cast<std::uint32_t>(id)] = language;
    }
    NUVRA_LOG_DEBUG(kLogTarget, "dvd: {} of {} ({} titles), {:.3f} s, {} chapters, {} audio and {} subtitle streams",
                    request_debug_text(request), disc_path.string(), disc->titles.size(),
                    static_cast<double>(position.duration) / 10'000'000.0, position.chapters.size(), position.audio.size(),
                    position.subpictures.size());
    return out;
}

}  // namespace nuvra::video::dvd
