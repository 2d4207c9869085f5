#include "editor/analysis/analysis.h"

#include "logging/logging.h"

namespace nuvra::editor::analysis {

void log_refused_submission(bool is_full) {
    NUVRA_LOG_ERROR("nuvra::editor::analysis", "editor analysis submit: {}",
                    is_full ? "sending on a full channel" : "sending on a closed channel");
}

void log_start_failure(const Error& error) {
    NUVRA_LOG_ERROR_F("nuvra::app::render_loop", ({{"error", error.text()}}), "{}", kImageAnalysisUnavailable);
}

}  // namespace nuvra::editor::analysis
