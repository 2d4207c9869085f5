#include "input/image/rows/row_source.h"

#include <exception>

#include "core/channel.h"
#include "core/thread.h"
#include "input/image/rows/row_sink.h"
#include "logging/logging.h"

namespace nuvra::input::image {
namespace {

constexpr const char* kLogTarget = "nuvra::input::image";
constexpr std::size_t kChannelBands = 4;

// What the rows thread hands back through the join.
struct FeederOutcome {
    std::optional<RowReadError> error;
    std::exception_ptr fault;
};

// The body of the rows thread: takes bands until the channel closes; the first sink error ends it
// (dropping the receiving end, so the decoder's next send fails).
void feed_row_sink(Receiver<RowMessage> receiver, RowSink& sink, RowSource& source, FeederOutcome& outcome) {
    try {
        while (auto message = receiver.receive()) {
            auto fitted = sink.fit_rows(message->samples);
            if (!fitted) {
                outcome.error = std::move(fitted.error());
                return;
            }
            source.recycle(std::move(message->samples));
        }
    } catch (...) {
        outcome.fault = std::current_exception();
    }
}

}  // namespace

void RowSource::recycle(SampleBuffer samples) {
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&samples);
    if (!bytes || bytes->capacity() == 0) return;
    std::lock_guard lock(spare_lock_);
    if (spare_.size() < kSpareBuffers) spare_.push_back(std::move(*bytes));
}

std::vector<std::uint8_t> RowSource::take_bytes(std::size_t count) {
    std::vector<std::uint8_t> buffer;
    {
        std::lock_guard lock(spare_lock_);
        if (!spare_.empty()) {
            buffer = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    buffer.resize(count);
    return buffer;
}

RowResult<Picture> stream_rows(RowSource& source, PictureOrientation orientation, original_store::OriginalStore* store,
                               std::uint32_t store_column, std::uint32_t fitted_width, std::uint32_t fitted_height) {
    RowSink sink(source.layout(), source.width(), source.height(), orientation, store, store_column, fitted_width,
                 fitted_height);
    auto [sender, receiver] = make_channel<RowMessage>(kChannelBands);
    FeederOutcome outcome;
    auto feeder = NamedThread::start("image rows", [&sink, &source, &outcome, receiver = std::move(receiver)]() mutable {
        feed_row_sink(std::move(receiver), sink, source, outcome);
    });
    if (!feeder) return std::unexpected(RowReadError::row_thread(feeder.error()));

    std::optional<RowReadError> decoder_error;
    while (true) {
        auto band = source.next_band();
        if (!band) {
            decoder_error = std::move(band.error());
            break;
        }
        if (!*band) break;
        if (!sender.send(std::move(**band))) break;  // the rows thread has ended: its error decides
    }
    { auto closing = std::move(sender); }  // the rows thread sees the channel close
    feeder->join();

    if (outcome.fault) std::rethrow_exception(outcome.fault);
    if (outcome.error) return std::unexpected(std::move(*outcome.error));
    if (decoder_error) return std::unexpected(std::move(*decoder_error));
    source.on_success();
    return sink.finish();
}

RowResult<DecodedStill> decode_rows_fitted(std::unique_ptr<RowSource> source, PictureOrientation orientation,
                                           std::uint32_t fit_limit, const ColourDescription& colour,
                                           std::chrono::steady_clock::time_point start) {
    std::uint32_t width = source->width();
    std::uint32_t height = source->height();
    if (orientation_swaps_sides(orientation)) std::swap(width, height);
    std::optional<original_store::OriginalStore> store;
    auto created = original_store::create_original_store(width, height, original_layout_for(source->layout()));
    if (created) store = std::move(*created);
    else NUVRA_LOG_WARN(kLogTarget, "{}; the picture keeps only its copy fitted to the GPU", created.error().text());
    const FittedSize fitted_size = fit_size(width, height, fit_limit, fit_limit);

    auto fitted = stream_rows(*source, orientation, store ? &*store : nullptr, 0, fitted_size.width, fitted_size.height);
    const std::string layout = source->log_layout_name();
    source.reset();
    if (!fitted) return std::unexpected(std::move(fitted.error()));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    NUVRA_LOG_INFO(kLogTarget, "image decode (rows): {}x{} {} in {}ms, fitted to {}x{} on the way", width, height,
                   layout, std::max<std::int64_t>(elapsed.count(), 0), fitted->width, fitted->height);
    auto still = build_still_picture(std::move(*fitted), std::move(store), colour);
    if (!still) return std::unexpected(RowReadError::wrap(std::move(still.error())));
    return std::move(*still);
}

}  // namespace nuvra::input::image
