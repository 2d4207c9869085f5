#include "app/render_loop/audio_device/audio_device.h"

#include <algorithm>

#include <fmt/format.h>

#include "logging/logging.h"

namespace nuvra::app::render_loop::audio_device {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop::audio_device";

// The name the user knows the picked device by, while it is not listed.
std::string missing_device_name(const audio::endpoint::EndpointsSnapshot& snapshot, const settings::AudioSettings& audio) {
    if (!snapshot.picked_name.empty()) return snapshot.picked_name;
    if (audio.audio_output_device && !audio.audio_output_device->name.empty()) return audio.audio_output_device->name;
    return snapshot.picked_id.value_or(std::string());
}

DeviceNotice notice_for(bool fallback, const std::string& device, bool lag_changed, const std::string& lag) {
    if (fallback) return {lag_changed ? "toast.audioDeviceFallbackLag" : "toast.audioDeviceFallback", device, lag_changed ? lag : ""};
    if (lag_changed)
        return {device.empty() ? "toast.audioDeviceLagUnknown" : "toast.audioDeviceLag", device, lag};
    return {device.empty() ? "toast.audioDeviceSwitchedUnknown" : "toast.audioDeviceSwitched", device, ""};
}

}  // namespace

std::string lag_text(std::int32_t lag_ms) { return fmt::format("{} ms", lag_ms); }

std::optional<DeviceVerdict> DeviceFollow::check(std::uint64_t counter, const audio::endpoint::EndpointsSnapshot& snapshot,
                                                 const settings::AudioSettings& audio, bool has_player) {
    if (seen_counter_ == counter) return std::nullopt;
    seen_counter_ = counter;
    DeviceVerdict verdict;
    const bool picked_missing =
        snapshot.picked_id && std::ranges::none_of(snapshot.endpoints, [&](const audio::endpoint::EndpointEntry& e) {
            return e.id == *snapshot.picked_id;
        });
    const std::optional<std::string> id = snapshot.resolved ? std::optional(snapshot.resolved->id) : std::nullopt;

    verdict.lag_ms = audio.audio_lag_ms;
    verdict.passthrough = audio.audio_passthrough;
    if (id) {
        if (const auto found = audio.audio_devices.find(*id); found != audio.audio_devices.end()) {
            verdict.lag_ms = found->second.lag_ms;
            verdict.passthrough = found->second.passthrough;
        } else if (adopted_.insert(*id).second) {
            const std::string& name = snapshot.resolved->name.empty() ? *id : snapshot.resolved->name;
            NUVRA_LOG_INFO(kLogTarget, "adopting the global audio lag / passthrough setting for \"{}\"", name);
        }
    }
    verdict.lag_changed = lag_ms_.has_value() && *lag_ms_ != verdict.lag_ms;
    lag_ms_ = verdict.lag_ms;
    passthrough_ = verdict.passthrough;

    // Before the first endpoint was known the player opened on whatever the server gave it.
    const bool was_known = endpoint_id_.has_value();
    if (!id) return verdict;
    verdict.endpoint_changed = was_known && *endpoint_id_ != *id;
    endpoint_id_ = id;
    if (verdict.endpoint_changed && (verdict.lag_changed || has_player)) {
        const std::string device = picked_missing ? missing_device_name(snapshot, audio) : snapshot.resolved->name;
        verdict.notice = notice_for(picked_missing, device, verdict.lag_changed, lag_text(verdict.lag_ms));
    }
    return verdict;
}

std::optional<PassthroughNotice> passthrough_notice(const audio::player::PassthroughStatus& status) {
    using Kind = audio::player::PassthroughStatus::Kind;
    const std::string format(audio::bitstream_display_name(status.spec.format));
    switch (status.kind) {
        case Kind::Off:
        case Kind::NotEligible:
            return std::nullopt;
        case Kind::Active:
            return PassthroughNotice{"toast.audioPassthroughActive", format};
        case Kind::Fallback:
            if (status.reason == audio::player::FallbackReason::ExclusiveDenied)
                return PassthroughNotice{"toast.audioPassthroughExclusiveDenied", ""};
            return PassthroughNotice{"toast.audioPassthroughFallback", format};
    }
    return std::nullopt;
}

std::int32_t DeviceFollow::lag_in_force(const settings::AudioSettings& audio) const {
    if (endpoint_id_)
        if (const auto found = audio.audio_devices.find(*endpoint_id_); found != audio.audio_devices.end()) return found->second.lag_ms;
    return audio.audio_lag_ms;
}

bool DeviceFollow::passthrough_in_force(const settings::AudioSettings& audio) const {
    if (endpoint_id_)
        if (const auto found = audio.audio_devices.find(*endpoint_id_); found != audio.audio_devices.end())
            return found->second.passthrough;
    return audio.audio_passthrough;
}

bool rebuild_due(const std::optional<DeviceVerdict>& verdict, bool has_player, bool passthrough_lost) {
    return has_player && ((verdict && verdict->endpoint_changed) || passthrough_lost);
}

AudioOpenReport audio_open_report(std::string_view label, const Error& error) {
    // The decoder answers NotFound when the container has no sound stream; the output answers
    // Unsupported when no device takes the sound; anything else is the track's own failure.
    if (error.kind == ErrorKind::NotFound)
        return {.log_line = std::string(label) + ": the source carries no sound track; playing the picture alone"};
    return {.warning = true,
            .log_line = std::string(label) + " failed: " + error.text(),
            .toast_key = error.kind == ErrorKind::Unsupported ? "toast.audioDeviceUnavailable" : "toast.audioTrackFailed"};
}

}  // namespace nuvra::app::render_loop::audio_device
