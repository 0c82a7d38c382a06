// The captures themselves, made by the kind the registry (capture.h) found
// for a file name. Hosts that write files link this (host_capture_formats);
// a host without files or child processes links the registry alone.
#pragma once

#include <memory>

#include "host/capture/capture.h"

namespace host {

std::unique_ptr<Capture> MakeCapture(CaptureKind kind);

}  // namespace host
