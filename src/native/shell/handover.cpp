// Requests from outside the window: dropped files and a second launch's hand-over.
#include "i18n/i18n.h"
#include "launch/handover.h"
#include "launch/launch.h"
#include "launch/outside_link.h"
#include "logging/logging.h"
#include "native/shell/wnd_proc.h"
#include "platform/url_protocol/url_protocol.h"

namespace nuvra::native::shell {
namespace pw = platform::window;

namespace {

constexpr const char* kInboxTarget = "nuvra::app::file_inbox";

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) out += (out.empty() ? "" : ", ") + text;
    return out;
}

OpenRequest request_of(std::vector<std::string> texts, OpenPlacement placement) {
    OpenRequest request;
    request.placement = placement;
    for (std::string& text : texts) request.entries.push_back({std::move(text), true});
    return request;
}

void queue(SharedWindowState& state, OpenRequest request) {
    NUVRA_LOG_INFO_F(kInboxTarget, ({{"entries", request.entries.size()}, {"placement", static_cast<int>(request.placement)}}),
                     "queued an open request");
    state.inbox.push(std::move(request));
}

}  // namespace

bool wants_full_request(const std::vector<std::string>& items, bool shuffle) {
    if (items.empty()) return false;
    if (items.size() >= 2) return true;
    return shuffle && !launch::has_app_link_scheme(items.front());
}

void RenderWndProc::on_drop(const pw::Message& message, SharedWindowState& state) {
    const auto* dropped = std::get_if<pw::DroppedFiles>(&message.payload);
    if (!dropped || dropped->paths.empty()) return;
    OpenRequest request = request_of(dropped->paths, message.modifiers.ctrl ? OpenPlacement::InsertAtSlot : OpenPlacement::Open);
    request.drop_point = state.pointer.pointer_pos.load();  // with Ctrl the entries go into the play list
    queue(state, std::move(request));
}

void RenderWndProc::on_drag_hover(const pw::Message& message, SharedWindowState& state) {
    const bool accepting = message.wparam == 1;
    state.drag.drag_accepting = accepting;
    if (!accepting) return state.drag.drag_hover.set(std::nullopt);
    const Point position = client_to_ui(&state, context_->ui_scale, pw::lparam_x(message.lparam), pw::lparam_y(message.lparam));
    state.drag.drag_hover.set(DragHover{.position = position});
}

std::int64_t RenderWndProc::on_copy_data(const pw::Message& message, SharedWindowState* state) {
    const auto* data = std::get_if<pw::CopyData>(&message.payload);
    if (!data || data->tag != launch::kHandoverTag || !state) return window_.default_procedure(message);
    // The starting copy cannot raise this window on this platform, so the window comes forward here.
    window_.bring_to_front();
    const auto request = launch::decode_handover(data->tag, data->bytes);
    if (!request) {
        NUVRA_LOG_INFO("nuvra::launch", "another start asked for this window");
        return 1;
    }
    NUVRA_LOG_INFO_F("nuvra::launch",
                     ({{"paths", joined(request->paths)}, {"fullscreen", request->fullscreen},
                       {"shuffle", request->shuffle}, {"hide_ui", request->hide_ui}}),
                     "received a launch request from another start");
    if (request->fullscreen) post_to_self(AppMessage::FullscreenRequest, 1);
    if (request->hide_ui) launch::request_hide_ui_at_start();
    if (wants_full_request(request->paths, request->shuffle)) {
        launch::queue_launch_paths(request->paths, request->shuffle, [&](std::vector<std::string> paths, bool shuffle) {
            if (!paths.empty()) queue(*state, request_of(std::move(paths), shuffle ? OpenPlacement::OpenShuffled : OpenPlacement::Open));
        });
    } else if (request->paths.size() == 1) {
        if (launch::has_app_link_scheme(request->paths.front())) on_handed_over_link(request->paths.front(), *state);
        else queue(*state, request_of(request->paths, OpenPlacement::Open));
    }
    return 1;
}

void RenderWndProc::on_handed_over_link(const std::string& link, SharedWindowState& state) {
    const auto parsed = launch::read_outside_link(link);
    if (!parsed) {
        NUVRA_LOG_WARN("nuvra::protocol", "ignoring malformed nuvra:// payload from secondary instance: {}",
                       parsed.error().text());
        return;
    }
    NUVRA_LOG_INFO_F("nuvra::protocol", ({{"url", parsed->url}, {"header_count", parsed->headers.size()}}),
                     "nuvra:// runtime invocation - prompting user for confirmation");
    std::vector<std::string> header_names;
    for (const auto& header : parsed->headers) header_names.push_back(header.name);
    const auto question = platform::url_protocol::protocol_question(
        parsed->url, header_names, [](std::string_view key) { return i18n::tr(key).str(); });
    if (!services_.confirm_link || !services_.confirm_link(question)) {
        NUVRA_LOG_INFO("nuvra::protocol", "nuvra:// runtime invocation declined by user");
        return;
    }
    OpenRequest request = request_of({link}, OpenPlacement::Open);
    request.is_link = true;
    queue(state, std::move(request));
    window_.bring_to_front();
}

}  // namespace nuvra::native::shell
