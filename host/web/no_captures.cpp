// The page records nothing: its capture registry has no formats, so that it
// links neither giflib nor child processes. Until the registry is a library
// of its own apart from the formats, this is the page's registry.
#include "host/common/capture.h"

namespace host {

std::span<const CaptureFormat> CaptureFormats() { return {}; }

const CaptureFormat* FindCaptureFormat(std::string_view) { return nullptr; }

std::string CaptureEndings() { return "nothing: the page records no captures"; }

}  // namespace host
