#pragma once
#include <gio/gio.h>

#include <string>
#include <vector>

namespace ombrel_lib {

// The page is drawn without GPU compositing (the web view's settings say never), yet WebKit brings up
// EGL, Mesa and its compiler in this process to check the GPU renderer's requirements before it starts
// the page's process, which then waits on it. Told the GPU renderer is off, it skips that check and the
// page is drawn about a tenth of a second sooner. Sets the variables WebKit reads for that, each only
// where the user has not set it; called first thing in main, before any thread starts, since the
// environment may not change under threads that read it. Idempotent.
void set_web_view_environment();

// The environment for a program this one starts in its own place (an installed update): this
// process's, without the variables set for the web view, so the new program decides them as this
// one did. The caller frees it with g_strfreev.
GStrv child_environment();

// A launch context for another program (a browser for a link) that leaves out the variables set for
// the web view: they are this program's choice, not that program's. The caller unrefs it.
GAppLaunchContext* launch_context_for_others();

}  // namespace ombrel_lib
