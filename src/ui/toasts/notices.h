// Notices: the notice before a native dialog while a headset is in use, and the refusal of a key
// during a video export. Any thread.
#pragma once

#include "ui/toasts/toasts.h"

namespace nuvra::ui::toasts {

// "Please look at your PC monitor to use the dialog window", urgent, before a native dialog
// opens; only while a headset session runs.
void toast_xr_dialog_on_monitor(ToastQueue& queue, bool xr_session_active);
// "Not available during the export", for keys refused while a video export runs.
void toast_video_export_unavailable(ToastQueue& queue);

}  // namespace nuvra::ui::toasts
