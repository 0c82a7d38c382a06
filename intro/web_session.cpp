// The show in a web page: the page host around a session. --headless plays
// it in virtual time (the page's test mode); the page learns the end, the
// exit code and the sound's CRC-32 when the show and its files are done.
#include <emscripten.h>

#include "host/web/web_host.h"
#include "intro/frame/frame.h"
#include "intro/session.h"
#include "intro/sound/sound.h"

// clang-format off
EM_JS(void, PageEnded, (int code, uint32_t sound_crc, double lost_ticks), {
  Module.page.ended(code, sound_crc >>> 0, lost_ticks);
});
// clang-format on

namespace intro {

int RunWeb(const Options& options) {
  host::WebHostSettings settings;
  settings.virtual_time = options.headless;
  host::WebHost host(settings);
  Session session(host, host.keys(), [&host](host::FrameSink& sink) { host.AddSink(sink); }, options);
  int code = 0;
  if (auto failed = session.Prepare()) {
    code = *failed;
  } else if (auto failed = session.Build(&host.audio())) {
    code = *failed;
  } else {
    // The page asking to end (another game picked) ends through the normal exit.
    host.SetEndHandler([&session] {
      DriverStop(session.program());
      ExitProgram(session.program());
    });
    code = session.Run();
  }
  PageEnded(code, host.sound_crc(), static_cast<double>(host.lost_ticks()));
  return code;
}

}  // namespace intro
