// The picture-subtitle export job: a sweep over time that renders every stretch in which the set
// of visible cues stays the same into one picture, cropped to its visible pixels, for the PGS
// encoder; then the ".sup" and, for Blu-ray 3D, the plane offsets.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/core.h>

#include "logging/logging.h"
#include "subtitle/decoder/decoder.h"
#include "subtitle/pgs/pgs.h"

namespace nuvra::subtitle::pgs {

namespace {

float cue_depth(const Cue& cue, float fallback) {
    if (cue.is_text() && cue.text().depth && !cue.text().depth->empty())
        return cue_opacity_at(*cue.text().depth, MediaTime::zero());
    return fallback;
}

// The first eye's canvas, straight alpha, cropped to the pixels whose alpha is not 0.
std::optional<PgsPicture> crop_canvas(const renderer::SubtitleFrame& frame, std::uint32_t width, std::uint32_t height) {
    if (frame.depth_mode == renderer::kNothingToDraw || width == 0 || height == 0 ||
        frame.atlas.size() < std::size_t{width} * height * 4)
        return std::nullopt;
    std::uint32_t x0 = width, y0 = height, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            if (frame.atlas[(std::size_t{y} * width + x) * 4 + 3] != 0) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
            }
    if (x0 >= x1 || y0 >= y1) return std::nullopt;
    if (x0 >= 65'536 || y0 >= 65'536 || x1 - x0 >= 65'536 || y1 - y0 >= 65'536) return std::nullopt;
    PgsPicture picture;
    picture.x = static_cast<std::uint16_t>(x0), picture.y = static_cast<std::uint16_t>(y0);
    picture.w = static_cast<std::uint16_t>(x1 - x0), picture.h = static_cast<std::uint16_t>(y1 - y0);
    picture.pixels.reserve(std::size_t{picture.w} * picture.h * 4);
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            const std::uint8_t* p = &frame.atlas[(std::size_t{y} * width + x) * 4];
            const std::uint32_t a = p[3];
            for (int c = 0; c < 3; ++c)  // the renderer hands its canvas premultiplied
                picture.pixels.push_back(a ? static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (p[c] * 255u + a / 2) / a)) : 0);
            picture.pixels.push_back(static_cast<std::uint8_t>(a));
        }
    return picture;
}

struct Sweep {
    const PictureExportJob& job;
    renderer::SubtitleRenderer& renderer;
    renderer::SubtitleLayoutSettings settings;
    PgsEncoder& encoder;
    std::vector<DepthEntry>& depths;

    void run(const std::vector<Cue>& stream) {
        if (stream.empty()) return;
        std::size_t taken = 0;
        std::vector<const Cue*> active;
        MediaTime d = stream.front().start;
        while (true) {
            for (; taken < stream.size() && stream[taken].start <= d; ++taken) {
                active.push_back(&stream[taken]);
                depths.push_back({stream[taken].start, stream[taken].end, cue_depth(stream[taken], job.default_depth)});
            }
            std::erase_if(active, [&](const Cue* c) { return c->end <= d; });
            if (active.empty()) {
                if (taken == stream.size()) return;
                d = stream[taken].start;
                continue;
            }
            MediaTime next = active.front()->end;
            for (const Cue* c : active) next = std::min(next, c->end);
            if (taken < stream.size()) next = std::min(next, stream[taken].start);
            render_stretch(active, d, next);
            d = next;
        }
    }

    void render_stretch(const std::vector<const Cue*>& active, MediaTime d, MediaTime next) {
        std::vector<Cue> cues;
        for (const Cue* c : active) cues.push_back(clone_cue(*c));
        renderer::SubtitleFrame frame;
        renderer::layout_subtitle_frame(frame, renderer, job.canvas_width, job.canvas_height, settings, cues, 1, 1, 4, d);
        std::optional<PgsPicture> picture = crop_canvas(frame, job.canvas_width, job.canvas_height);
        if (!picture || d >= next) return;
        picture->start = d;
        picture->end = next;
        encoder.push_picture(std::move(*picture));
    }
};

// Every picture of the track in decoding order; an open-ended picture ends at the next picture
// or clearing. A track that cannot be opened gives none (with a warning).
std::vector<Cue> track_pictures(const std::filesystem::path& path, std::uint64_t stream) {
    std::vector<Cue> pictures;
    auto reader = decoder::open_seekable_stream(path, stream);
    if (!reader) {
        NUVRA_LOG_WARN("nuvra::app::render_loop", "subtitle export: picture subtitles: {}", reader.error().text());
        return pictures;
    }
    bool open = false;
    while (true) {
        feed::SubtitleEvent event = (*reader)->read_next_cue();
        if (auto* cue = std::get_if<feed::CueEvent>(&event)) {
            if (open) pictures.back().end = cue->cue.start;
            open = cue->open_end;
            if (cue->cue.picture()) pictures.push_back(std::move(cue->cue));
            else open = false;
        } else if (auto* clear = std::get_if<feed::ClearEvent>(&event)) {
            if (open) pictures.back().end = clear->time;
            open = false;
        } else {
            break;
        }
    }
    return pictures;
}

Result<void> write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (file) file.close();
    if (!file) return fail(ErrorKind::Io, fmt::format("cannot write {}: {}", path.string(), std::strerror(errno)));
    return {};
}

}  // namespace

Result<void> picture_subtitle_export_job(PictureExportJob job) {
    renderer::SubtitleRenderer renderer;
    if (job.fonts) renderer.set_subtitle_fonts(*job.fonts);
    renderer.set_canvas_mode(true);
    renderer::SubtitleLayoutSettings settings = job.layout;
    settings.picture_aspect = static_cast<float>(std::max<std::uint32_t>(job.canvas_width, 1)) /
                              static_cast<float>(std::max<std::uint32_t>(job.canvas_height, 1));
    settings.single_view = 1;  // one flat plane; the depth goes into the plane offsets
    settings.keep_pictures = 1;  // pictures keep their authored size and place

    // The list's cues first, so that a track picture of the same start comes after them.
    std::vector<Cue> stream = std::move(job.cues);
    if (job.picture_track)
        for (Cue& picture : track_pictures(job.picture_track->first, job.picture_track->second))
            stream.push_back(std::move(picture));
    for (Cue& cue : stream) {
        cue.start += job.delay;
        cue.end += job.delay;
    }
    std::stable_sort(stream.begin(), stream.end(), [](const Cue& a, const Cue& b) { return a.start < b.start; });

    PgsEncoder encoder(job.canvas_width, job.canvas_height, job.frame_rate);
    std::vector<DepthEntry> depths;
    Sweep{job, renderer, settings, encoder, depths}.run(stream);
    const std::vector<std::uint8_t> sup = encoder.finish();

    if (job.bluray3d_folder) {
        std::error_code error;
        std::filesystem::create_directories(*job.bluray3d_folder, error);
        if (error)
            return fail(ErrorKind::Io, fmt::format("cannot create {}: {}", job.bluray3d_folder->string(), error.message()));
    }
    if (auto written = write_bytes(job.sup_path, sup); !written) return written;
    if (job.bluray3d_folder && job.rate_code)
        return write_plane_offsets(*job.bluray3d_folder, *job.rate_code, job.duration, depths);
    return {};
}

}  // namespace nuvra::subtitle::pgs
