// The audio output: one thread per player that plays the player's ring on the endpoint now in
// force and follows endpoint changes. Decoded PCM (48 kHz float, 2 to 8 channels) goes to the
// sound server (PulseAudio's client API; ALSA's "default" device when no server answers; a
// silent null device, with one warning per process, when nothing answers at all). IEC 61937
// passthrough goes to an ALSA IEC958/HDMI device opened exclusively. The thread publishes the
// device buffering, a status word and the passthrough-lost flag in the player's AudioShared.
// An AudioOutput handle is owned by one thread; dropping it stops and joins the output thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_formats.h"
#include "audio/output/fill.h"
#include "audio/output/shared.h"
#include "core/result.h"
#include "core/spsc_ring.h"
#include "core/thread.h"

namespace nuvra::audio::output {

enum class OutputErrorKind : std::uint8_t { ThreadExited, Call, UnsupportedFormat, ExclusiveNotAllowed, DeviceInUse };

struct AudioOutputError {
    OutputErrorKind kind = OutputErrorKind::Call;
    std::string context;  // the step that failed ("snd_pcm_open")
    std::string detail;   // the system's or server's reason

    // "audio output thread exited before init", "{context}: {detail}", or the kind's fixed text.
    std::string text() const;
    // Unsupported: no device takes the sound, which callers tell apart from a track that fails.
    Error to_error() const { return Error(ErrorKind::Unsupported, text()); }
};

template <class T>
using OutputResult = std::expected<T, AudioOutputError>;

struct PcmSource {
    PcmReader reader;
    OutputLayout layout = OutputLayout::Stereo;
};

struct PassthroughSource {
    std::vector<std::uint8_t> pause_pattern;  // one pause burst padded to its repetition
    PassthroughDescriptor descriptor;
    ByteReader reader;
};

using OutputSource = std::variant<PcmSource, PassthroughSource>;

// The flags the owner and the output thread share.
struct OutputSignals;

class AudioOutput {
public:
    AudioOutput(AudioOutput&&) noexcept;
    AudioOutput& operator=(AudioOutput&&) noexcept;
    ~AudioOutput();

    // A callable that asks the thread to discard what the device still queues at its next buffer
    // event (the first anchor of a player); safe from any thread, and after the handle is gone.
    std::function<void()> seek_reset_trigger() const;

    // Starts the output thread on `source` and waits until it has reported its start.
    static OutputResult<AudioOutput> spawn(OutputSource source, std::shared_ptr<AudioShared> shared);

private:
    AudioOutput(std::shared_ptr<OutputSignals> signals, NamedThread thread);
    void stop();
    std::shared_ptr<OutputSignals> signals_;
    NamedThread thread_;
};

// What a player keeps of its output.
template <class Sample>
struct OutputBundle {
    std::shared_ptr<AudioShared> shared;
    RingProducer<Sample> ring;
    AudioOutput output;
    std::shared_ptr<std::atomic<bool>> stop_flag;
};

// A PCM output over a one-second ring (channels x 48,000 samples).
OutputResult<OutputBundle<float>> open_pcm_output(std::uint64_t current_track, std::uint64_t lead_in_frames,
                                                  OutputLayout layout);

// Checks that the endpoint takes `descriptor` for passthrough without keeping it open.
OutputResult<void> probe_passthrough_support(const PassthroughDescriptor& descriptor);

}  // namespace nuvra::audio::output
