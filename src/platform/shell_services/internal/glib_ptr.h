// Owners of GLib objects for the shell services' sources: unique_ptr deleters.
#pragma once

#include <gio/gio.h>

#include <memory>

namespace nuvra::platform::shell_services {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace nuvra::platform::shell_services
