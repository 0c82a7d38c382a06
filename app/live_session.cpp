// The show in a window: the live host around a session. Built into the
// window's module, whose one entry intro looks up when it loads it.
#include <cstdio>

#include "app/session.h"
#include "app/window.h"
#include "host/capture/capture.h"
#include "host/sdl/sdl_host.h"

namespace intro {

int RunLive(const Options& options) {
  // The window records only what costs the live show nothing: the subtitles.
  for (const std::string& path : options.records) {
    const host::CaptureFormat* format = host::FindCaptureFormat(path);
    if (format && !format->in_window) {
      std::fprintf(stderr, "intro: --record %s captures the show headless; add --headless\n",
                   std::string(format->ending).c_str());
      return 2;
    }
  }
  host::SdlHostSettings settings;
  settings.fullscreen = options.fullscreen;
  settings.scale = options.scale;
  settings.whole_multiples_only = options.whole_multiples_only;
  settings.timing_log = options.timing_log;
  settings.renderer = options.renderer;
  host::SdlHost host(settings);
  // Before SDL starts its threads, so that none of them takes a signal.
  host.CatchEndSignals();
  Session session(host, options);
  if (auto failed = session.Prepare()) return *failed;
  std::string error;
  if (!host.Open(error)) {
    std::fprintf(stderr, "intro: no display to open a window on (%s); try: intro --headless --record show.gif\n",
                 error.c_str());
    return 1;
  }
  if (auto failed = session.Build(&host.audio())) return *failed;
  int code = session.Run();
  host.Close();
  return EndAsTheSignalDid(host, code);
}

}  // namespace intro

// C linkage: the name that the program looks up in the module, with the
// ID of the build that made both.
extern "C" const intro::WindowModule intro_window_module{INTRO_BUILD_ID, &intro::RunLive};
