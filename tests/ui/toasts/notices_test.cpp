#include <gtest/gtest.h>

#include "ui/toasts/notices.h"
#include "i18n/i18n.h"

namespace nuvra::ui::toasts {
namespace {

std::vector<QueuedToast> drain(ToastQueue& queue) {
    std::vector<QueuedToast> taken;
    queue.drain_into(taken);
    return taken;
}

class NoticesTest : public testing::Test {
protected:
    void SetUp() override { i18n::set_ui_language(i18n::kEnglish); }
    ToastQueue queue_;
};

TEST_F(NoticesTest, HeadsetAndExportNotices) {
    toast_xr_dialog_on_monitor(queue_, false);
    toast_xr_dialog_on_monitor(queue_, true);
    toast_video_export_unavailable(queue_);
    const auto toasts = drain(queue_);
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].text, "Please look at your PC monitor to use the dialog window");
    EXPECT_TRUE(toasts[0].urgent);
    EXPECT_EQ(toasts[0].id, "xr-dialog-on-monitor");
    EXPECT_EQ(toasts[1].text, "Not available during the export");
    EXPECT_FALSE(toasts[1].urgent);
}

}  // namespace
}  // namespace nuvra::ui::toasts
