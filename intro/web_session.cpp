// The show in a web page: a page host around a session. --headless plays it
// in virtual time (the page's test mode), otherwise it plays in real time;
// the page learns the end, the exit code and, in virtual time, the sound's
// CRC-32 once the show and its files are done.
#include <emscripten.h>

#include "host/web/web_host.h"
#include "intro/session.h"

// clang-format off
EM_JS(void, PageEnded, (int code, uint32_t sound_crc), { Module.page.ended(code, sound_crc >>> 0); });
// clang-format on

namespace intro {
namespace {

template <typename Host>
int Play(Host& host, const Options& options) {
  Session session(host, options);
  if (auto failed = session.Prepare()) return *failed;
  if (auto failed = session.Build(&host.audio())) return *failed;
  return session.Run();
}

}  // namespace

int RunWeb(const Options& options) {
  if (options.headless) {
    host::WebVirtualHost host;
    int code = Play(host, options);
    PageEnded(code, host.sound_crc());
    return code;
  }
  host::WebHost host;
  int code = Play(host, options);
  PageEnded(code, 0);
  return code;
}

}  // namespace intro
