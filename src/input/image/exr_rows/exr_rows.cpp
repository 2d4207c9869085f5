#include "input/image/exr_rows/exr_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "input/image/exr_rows/exr_context.h"
#include "input/original_store/half_float.h"

namespace nuvra::input::image {

struct ExrRowSource::State {
    std::unique_ptr<ByteSource> source;
    std::unique_ptr<ExrContext> context;
    std::vector<exr_chunk_info_t> chunks;  // full-resolution blocks, ascending file offset
    bool is_tiled = false;
    std::int32_t tile_width = 0, tile_height = 0;
    exr_decode_pipeline_t decoder = EXR_DECODE_PIPELINE_INITIALIZER;
    bool has_decoder = false;
    std::vector<std::vector<std::uint8_t>> lines;  // per picked channel: the block's samples
    std::int64_t data_min_y = 0;

    ~State() {
        if (has_decoder) exr_decoding_destroy(context->get(), &decoder);
    }
};

namespace {

constexpr std::uint32_t kZeroRowsAtOnce = 64;

float sample_as_float(const std::uint8_t* sample, std::uint8_t type) {
    if (type == EXR_PIXEL_HALF) {
        std::uint16_t half = 0;
        std::memcpy(&half, sample, 2);
        return nuvra::half_to_float(half);
    }
    if (type == EXR_PIXEL_UINT) {
        std::uint32_t value = 0;
        std::memcpy(&value, sample, 4);
        return static_cast<float>(value);
    }
    float value = 0;
    std::memcpy(&value, sample, 4);
    return value;
}

std::optional<std::uint64_t> find_channel(const exr_attr_chlist_t* channels, std::string_view name) {
    for (int i = 0; i < channels->num_channels; ++i) {
        const exr_attr_chlist_entry_t& entry = channels->entries[i];
        if (std::string_view(entry.name.str, static_cast<std::size_t>(entry.name.length)) == name)
            return static_cast<std::uint64_t>(i);
    }
    return std::nullopt;
}

// The full-resolution blocks' infos, sorted by file offset.
RowResult<std::vector<exr_chunk_info_t>> read_chunk_table(ExrContext& context, bool is_tiled,
                                                          const exr_attr_box2i_t& data_window) {
    std::vector<exr_chunk_info_t> chunks;
    exr_result_t result = EXR_ERR_SUCCESS;
    if (is_tiled) {
        int32_t tile_width = 0, tile_height = 0, level_width = 0, level_height = 0;
        result = exr_get_tile_sizes(context.get(), 0, 0, 0, &tile_width, &tile_height);
        if (result == EXR_ERR_SUCCESS) result = exr_get_level_sizes(context.get(), 0, 0, 0, &level_width, &level_height);
        if (result != EXR_ERR_SUCCESS || tile_width <= 0 || tile_height <= 0)
            return std::unexpected(RowReadError::exr(context.message(result)));
        const int across = (level_width + tile_width - 1) / tile_width;
        const int down = (level_height + tile_height - 1) / tile_height;
        for (int ty = 0; ty < down; ++ty) {
            for (int tx = 0; tx < across; ++tx) {
                exr_chunk_info_t info{};
                result = exr_read_tile_chunk_info(context.get(), 0, tx, ty, 0, 0, &info);
                if (result != EXR_ERR_SUCCESS) return std::unexpected(RowReadError::exr(context.message(result)));
                chunks.push_back(info);
            }
        }
    } else {
        int32_t lines_per_chunk = 0;
        result = exr_get_scanlines_per_chunk(context.get(), 0, &lines_per_chunk);
        if (result != EXR_ERR_SUCCESS || lines_per_chunk <= 0)
            return std::unexpected(RowReadError::exr(context.message(result)));
        for (std::int64_t y = data_window.min.y; y <= data_window.max.y; y += lines_per_chunk) {
            exr_chunk_info_t info{};
            result = exr_read_scanline_chunk_info(context.get(), 0, static_cast<int>(y), &info);
            if (result != EXR_ERR_SUCCESS) return std::unexpected(RowReadError::exr(context.message(result)));
            chunks.push_back(info);
        }
    }
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const exr_chunk_info_t& a, const exr_chunk_info_t& b) { return a.data_offset < b.data_offset; });
    return chunks;
}

}  // namespace

ExrRowSource::ExrRowSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
ExrRowSource::~ExrRowSource() = default;

RowResult<std::unique_ptr<ExrRowSource>> open_exr_rows(std::unique_ptr<ByteSource> source) {
    auto state = std::make_unique<ExrRowSource::State>();
    state->source = std::move(source);
    state->context = std::make_unique<ExrContext>(*state->source);
    ExrContext& context = *state->context;
    if (!context.ok()) return std::unexpected(RowReadError::exr(context.message(EXR_ERR_FILE_BAD_HEADER)));
    exr_context_t ctx = context.get();
    int parts = 0;
    exr_storage_t storage = EXR_STORAGE_LAST_TYPE;
    exr_lineorder_t line_order = EXR_LINEORDER_RANDOM_Y;
    if (exr_get_count(ctx, &parts) != EXR_ERR_SUCCESS || parts != 1) return nullptr;
    if (exr_get_storage(ctx, 0, &storage) != EXR_ERR_SUCCESS ||
        (storage != EXR_STORAGE_SCANLINE && storage != EXR_STORAGE_TILED))
        return nullptr;
    if (exr_get_lineorder(ctx, 0, &line_order) != EXR_ERR_SUCCESS || line_order != EXR_LINEORDER_INCREASING_Y)
        return nullptr;
    const exr_attr_chlist_t* channels = nullptr;
    if (exr_get_channels(ctx, 0, &channels) != EXR_ERR_SUCCESS || !channels) return nullptr;
    std::vector<ExrChannelPick> picks;
    for (std::string_view name : {"R", "G", "B", "A"}) {
        const auto index = find_channel(channels, name);
        if (!index) {
            if (name == "A") break;
            return nullptr;
        }
        const exr_attr_chlist_entry_t& entry = channels->entries[*index];
        if (entry.x_sampling != 1 || entry.y_sampling != 1) return nullptr;
        picks.push_back({*index, static_cast<std::uint8_t>(entry.pixel_type)});
    }
    exr_attr_box2i_t display{}, data{};
    if (exr_get_display_window(ctx, 0, &display) != EXR_ERR_SUCCESS || exr_get_data_window(ctx, 0, &data) != EXR_ERR_SUCCESS)
        return nullptr;
    const std::int64_t display_width = std::int64_t{display.max.x} - display.min.x + 1;
    const std::int64_t display_height = std::int64_t{display.max.y} - display.min.y + 1;
    if (display_width < 0 || display_height < 0 || display_width > std::numeric_limits<std::uint32_t>::max() ||
        display_height > std::numeric_limits<std::uint32_t>::max())
        return nullptr;

    state->is_tiled = storage == EXR_STORAGE_TILED;
    auto chunks = read_chunk_table(context, state->is_tiled, data);
    if (!chunks) return std::unexpected(chunks.error());
    state->chunks = std::move(*chunks);
    if (state->is_tiled) exr_get_tile_sizes(ctx, 0, 0, 0, &state->tile_width, &state->tile_height);
    state->data_min_y = data.min.y;

    auto rows = std::make_unique<ExrRowSource>(std::move(state));
    rows->picks_ = std::move(picks);
    rows->width_ = static_cast<std::uint32_t>(display_width);
    rows->height_ = static_cast<std::uint32_t>(display_height);
    rows->x_offset_ = std::int64_t{data.min.x} - display.min.x;
    rows->y_offset_ = std::int64_t{data.min.y} - display.min.y;
    rows->data_width_ = static_cast<std::uint64_t>(std::int64_t{data.max.x} - data.min.x + 1);
    return rows;
}

RowMessage ExrRowSource::zero_rows(std::uint32_t limit) {
    const std::uint32_t count = std::min(limit - next_row_, kZeroRowsAtOnce);
    next_row_ += count;
    return RowMessage{std::vector<float>(std::size_t{count} * width_ * picks_.size())};
}

RowResult<ExrRowSource::Block> ExrRowSource::decode_block(std::size_t chunk) {
    State& state = *state_;
    const exr_context_t ctx = state.context->get();
    const exr_chunk_info_t& info = state.chunks[chunk];
    exr_result_t result = state.has_decoder ? exr_decoding_update(ctx, 0, &info, &state.decoder)
                                            : exr_decoding_initialize(ctx, 0, &info, &state.decoder);
    state.has_decoder = true;
    if (result != EXR_ERR_SUCCESS) return std::unexpected(RowReadError::exr(state.context->message(result)));
    Block block;
    block.width = static_cast<std::uint64_t>(std::max(info.width, 0));
    block.height = static_cast<std::uint64_t>(std::max(info.height, 0));
    if (state.is_tiled) {
        block.x = static_cast<std::uint64_t>(std::max(info.start_x, 0)) * static_cast<std::uint64_t>(state.tile_width);
        block.y = static_cast<std::uint64_t>(std::max(info.start_y, 0)) * static_cast<std::uint64_t>(state.tile_height);
    } else {
        block.y = static_cast<std::uint64_t>(std::max<std::int64_t>(std::int64_t{info.start_y} - state.data_min_y, 0));
    }
    state.lines.resize(picks_.size());
    // Unpicked channels get no destination, so the library skips them.
    for (int c = 0; c < state.decoder.channel_count; ++c) {
        exr_coding_channel_info_t& channel = state.decoder.channels[c];
        channel.decode_to_ptr = nullptr;
        for (std::size_t p = 0; p < picks_.size(); ++p) {
            if (picks_[p].channel_index != static_cast<std::uint64_t>(c)) continue;
            const auto bytes = static_cast<std::size_t>(channel.bytes_per_element);
            state.lines[p].resize(block.width * block.height * bytes);
            channel.user_bytes_per_element = channel.bytes_per_element;
            channel.user_data_type = channel.data_type;
            channel.user_pixel_stride = channel.bytes_per_element;
            channel.user_line_stride = static_cast<int32_t>(block.width * bytes);
            channel.decode_to_ptr = state.lines[p].data();
        }
    }
    result = exr_decoding_choose_default_routines(ctx, 0, &state.decoder);
    if (result == EXR_ERR_SUCCESS) result = exr_decoding_run(ctx, 0, &state.decoder);
    if (result != EXR_ERR_SUCCESS) return std::unexpected(RowReadError::exr(state.context->message(result)));
    return block;
}

void ExrRowSource::place_block(const Block& block) {
    Band& band = *band_;
    const std::size_t picks = picks_.size();
    for (std::size_t p = 0; p < picks; ++p) {
        const std::vector<std::uint8_t>& lines = state_->lines[p];
        const std::uint8_t type = picks_[p].sample_type;
        const std::size_t bytes = type == EXR_PIXEL_HALF ? 2 : 4;
        for (std::uint64_t row = 0; row < block.height; ++row) {
            float* out = band.samples.data() + (block.y + row - band.first_block_y) * width_ * picks;
            const std::uint8_t* in = lines.data() + row * block.width * bytes;
            for (std::uint64_t j = 0; j < block.width; ++j) {
                // A negative column wraps to a huge unsigned one and is dropped like one past the width.
                const auto column = static_cast<std::uint64_t>(x_offset_ + static_cast<std::int64_t>(block.x + j));
                if (column < width_) out[column * picks + p] = sample_as_float(in + j * bytes, type);
            }
        }
    }
    band.filled += block.width * block.height;
}

RowResult<std::optional<RowMessage>> ExrRowSource::next_band() {
    const std::size_t picks = picks_.size();
    while (next_row_ < height_) {
        if (!band_ || band_->filled < band_->rows * data_width_) {
            if (next_chunk_ >= state_->chunks.size()) {
                if (band_) return std::unexpected(RowReadError::exr_coverage());
                return zero_rows(height_);
            }
            auto block = decode_block(next_chunk_++);
            if (!block) return std::unexpected(std::move(block.error()));
            if (!band_) {
                if (static_cast<std::int64_t>(block->y) < next_block_y_) return std::unexpected(RowReadError::exr_coverage());
                band_ = Band{.samples = std::vector<float>(block->height * width_ * picks),
                             .first_block_y = block->y,
                             .rows = block->height};
            } else if (block->y != band_->first_block_y || block->height != band_->rows) {
                return std::unexpected(RowReadError::exr_coverage());
            }
            place_block(*block);
            continue;
        }
        // A complete band: rows above the display window are dropped, a gap before it is zeros.
        const std::int64_t top = y_offset_ + static_cast<std::int64_t>(band_->first_block_y);
        if (static_cast<std::int64_t>(next_row_) < top)
            return zero_rows(static_cast<std::uint32_t>(std::min<std::int64_t>(top, height_)));
        next_block_y_ = static_cast<std::int64_t>(band_->first_block_y + band_->rows);
        const std::int64_t bottom = top + static_cast<std::int64_t>(band_->rows);
        Band band = std::move(*band_);
        band_.reset();
        if (bottom <= static_cast<std::int64_t>(next_row_)) continue;
        const auto end = static_cast<std::uint32_t>(std::min<std::int64_t>(bottom, height_));
        const std::size_t row_samples = std::size_t{width_} * picks;
        const auto skipped = static_cast<std::size_t>(next_row_ - top);
        band.samples.erase(band.samples.begin(), band.samples.begin() + static_cast<std::ptrdiff_t>(skipped * row_samples));
        band.samples.resize((end - next_row_) * row_samples);
        next_row_ = end;
        return RowMessage{std::move(band.samples)};
    }
    return std::nullopt;
}

std::optional<float> read_half_le(std::span<const std::uint8_t> bytes, std::size_t position) {
    if (position > std::numeric_limits<std::size_t>::max() - 2 || position + 2 > bytes.size()) return std::nullopt;
    return nuvra::half_to_float(static_cast<std::uint16_t>(bytes[position] | bytes[position + 1] << 8));
}

bool is_exr_signature(std::span<const std::uint8_t> head) {
    return head.size() >= 4 && head[0] == 0x76 && head[1] == 0x2F && head[2] == 0x31 && head[3] == 0x01;
}

}  // namespace nuvra::input::image
