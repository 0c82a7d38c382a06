// The show in a window: the live host around a session.
#include <csignal>
#include <cstdio>

#include "host/sdl/sdl_host.h"
#include "intro/frame/frame.h"
#include "intro/session.h"
#include "intro/sound/sound.h"

namespace intro {

int RunLive(const Options& options) {
  if (!options.records.empty()) {
    std::fprintf(stderr, "intro: --record and --wav capture the show headless; add --headless\n");
    return 2;
  }
  host::SdlHostSettings settings;
  settings.fullscreen = options.fullscreen;
  settings.scale = options.scale;
  settings.whole_multiples_only = options.whole_multiples_only;
  settings.timing_log = options.timing_log;
  switch (options.renderer) {
    case Renderer::kAuto: settings.renderer = host::RendererChoice::kAuto; break;
    case Renderer::kSoftware: settings.renderer = host::RendererChoice::kSoftware; break;
    case Renderer::kGpu: settings.renderer = host::RendererChoice::kGpu; break;
  }
  host::SdlHost host(settings);
  Session session(host, host.keys(), [&host](host::FrameSink& sink) { host.AddSink(sink); }, options);
  if (auto failed = session.Prepare()) return *failed;
  std::string error;
  if (!host.Open(error)) {
    std::fprintf(stderr, "intro: no display to open a window on (%s); try: intro --headless --record show.gif\n",
                 error.c_str());
    return 1;
  }
  if (auto failed = session.Build(&host.audio())) return *failed;
  // A closed window or a signal ends the show through the normal exit.
  host.SetEndHandler([&session] {
    DriverStop(session.program());
    ExitProgram(session.program());
  });
  int code = session.Run();
  host.Close();
  // Ended by Ctrl+C or SIGTERM: end as that signal ends a process.
  if (int signal = host.end_signal()) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  return code;
}

}  // namespace intro
