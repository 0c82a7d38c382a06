// The page records nothing: the capture registry names the formats, but the
// page makes none of them, so that it links neither giflib, x264 nor child
// processes. The native hosts link host_capture_formats in its place.
#include "host/capture/capture_formats.h"

namespace host {

std::unique_ptr<Capture> MakeCapture(CaptureKind) { return nullptr; }

}  // namespace host
