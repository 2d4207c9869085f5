// The render loop's side of handing the picture to a 3D display output and back: the black clear
// of the window when another presenter takes over, the size of the side-by-side target for a
// light-field display, a refused stereo route reported to the window, and the texts of the
// light-field runtime's and the shared ring's errors. On this platform neither runtime exists,
// so their sessions never start; the texts and rules stand for when they do. Render thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gpu/gpu.h"
#include "gpu/queue_gate/queue_gate.h"
#include "gpu/surface.h"
#include "native/shell/shared_window_state.h"
#include "native/shell/win32_shell.h"

namespace nuvra::app::render_loop::internal {

enum class SrRuntimeError : std::uint8_t { RuntimeMissing, NoContext, NoDisplay, ZeroResolution };
std::string_view sr_runtime_error_text(SrRuntimeError error);

// Errors of creating or exporting the shared side-by-side ring; `what` names the object, `system`
// is the system error's text.
struct SharedTextureError {
    enum class Kind : std::uint8_t {
        NotDirect3d12, ResourceCreation, FenceCreation, SharedHandle, HandleDuplication, QueueSignal, OtherCall, NullResult
    };
    Kind kind = Kind::OtherCall;
    std::string what;
    std::string system;
    std::string text() const;
};

// (client, target): the client size (each side at least 2) and the side-by-side target for a
// light-field display of `per_eye` (width, height per eye), scaled to cover the display's
// resolution while keeping the client's shape, each side even and at least 1.
using SizePair = std::pair<std::uint32_t, std::uint32_t>;
std::pair<SizePair, SizePair> sr_sbs_target_size(std::optional<SizePair> client, std::optional<SizePair> per_eye);

// Clears the window to opaque black and presents it ("leia-boundary-main-clear"), for when
// another presenter shows the picture. A surface without a picture now skips the clear.
void clear_leia_boundary(gpu::Surface& surface, gpu::Device& device, const gpu::queue_gate::GatedQueue& queue);

}  // namespace nuvra::app::render_loop::internal
