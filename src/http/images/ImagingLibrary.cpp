#include "http/images/ImagingLibrary.h"

#include <vips/vips.h>
// After vips.h, which it needs.
#include <vips/vector.h>

#include "common/DebugLog.h"
#include "http/images/ImageEncoders.h"

namespace {

// The library reports damaged files (a truncated JPEG, say) as warnings while it goes on decoding; they
// belong in the trace log, not on standard error.
void LogLibraryMessage(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    if (DebugOn(kDebugTraces)) DebugPrint("%s\n", message);
}

}  // namespace

bool InitImaging(const char* argv0) {
    if (VIPS_INIT(argv0) != 0) {
        vips_error_clear();
        return false;
    }
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    // The run-time compiled vector loops (liborc) free their code without a lock: pictures made on
    // several connections at once crashed now and then (SEGV in orc_code_free while an operation was
    // freed). The plain loops cost about 5 to 10 % on a scaled picture.
    vips_vector_set_enabled(FALSE);
    g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
                      LogLibraryMessage, nullptr);
    LoadImageEncoders();
    return true;
}

void ShutdownImaging() {
    FreeImageEncoders();
    vips_shutdown();
}
