// NUVRA_RESTART_ON_ADAPTER: written by the stalled-start restart, read once by the new process.
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "logging/logging.h"
#include "native/fatal_error/stalled_start.h"

namespace nuvra::native::fatal_error {

std::string restart_request_to_json(const RestartRequest& request) {
    nlohmann::ordered_json value;
    value["adapter"] = request.adapter;
    value["stalled"] = request.stalled;
    value["previous_pid"] = request.previous_pid;
    return value.dump();
}

Result<RestartRequest> parse_restart_request(std::string_view text) {
    std::set<std::string> members;
    std::string duplicate;
    const auto note_members = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key && !members.insert(parsed.get<std::string>()).second)
            duplicate = parsed.get<std::string>();
        return true;
    };
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text, note_members);
    } catch (const nlohmann::json::exception& e) {
        return fail(ErrorKind::InvalidData, e.what());
    }
    if (!duplicate.empty()) return fail(ErrorKind::InvalidData, "duplicate member \"" + duplicate + "\"");
    if (!value.is_object()) return fail(ErrorKind::InvalidData, "not a JSON object");
    RestartRequest request;
    for (const auto& [name, target] : {std::pair{"adapter", &request.adapter}, std::pair{"stalled", &request.stalled}}) {
        const auto member = value.find(name);
        if (member == value.end() || !member->is_string())
            return fail(ErrorKind::InvalidData, std::string("missing text member \"") + name + "\"");
        *target = member->get<std::string>();
    }
    const auto pid = value.find("previous_pid");
    if (pid == value.end() || !pid->is_number_unsigned() || pid->get<std::uint64_t>() > UINT32_MAX)
        return fail(ErrorKind::InvalidData, "missing process id member \"previous_pid\"");
    request.previous_pid = pid->get<std::uint32_t>();
    return request;
}

const std::optional<RestartRequest>& restart_request_from_env() {
    static const std::optional<RestartRequest> request = []() -> std::optional<RestartRequest> {
        const char* value = std::getenv("NUVRA_RESTART_ON_ADAPTER");
        if (!value) return std::nullopt;
        auto parsed = parse_restart_request(value);
        if (parsed) return *parsed;
        NUVRA_LOG_WARN("nuvra::native::fatal_error::stalled_start", "restart on another adapter: unreadable ({})",
                       parsed.error().text());
        return std::nullopt;
    }();
    return request;
}

}  // namespace nuvra::native::fatal_error
