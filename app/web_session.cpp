// The show in a web page: a page host around a session. --headless plays it
// in virtual time (the page's test mode), otherwise it plays in real time;
// the page learns the end, the exit code and, in virtual time, the sound's
// CRC-32 and loudness once the show and its files are done.
#include <emscripten.h>

#include <optional>
#include <string>

#include "app/session.h"
#include "host/fluidsynth/fluid_synth.h"
#include "host/web/web_host.h"
#include "pc/mpu401.h"
#include "shared/soundconfig/sound_cards.h"

// clang-format off
EM_JS(void, PageEnded, (int code, uint32_t sound_crc, const float* loudness, int ticks), {
  Module.page.ended(code, sound_crc >>> 0, HEAPF32.slice(loudness >> 2, (loudness >> 2) + ticks));
});
// The sound card the show plays, for the page's words and its SoundFont.
EM_JS(void, PageCard, (const char* keyword, const char* hardware), {
  Module.page.card(UTF8ToString(keyword), UTF8ToString(hardware));
});
// FluidSynth and its SoundFont load asynchronously: the show waits for them.
EM_ASYNC_JS(int, PageStartSynth, (const char* soundfont, int rate), {
  return await Module.page.startSynth(UTF8ToString(soundfont), rate);
});
// clang-format on

namespace intro {
namespace {

template <typename Host>
int Play(Host& host, const Options& options) {
  // The page writes the headlines down as they come, for its transcript.
  host::PageCues cues;
  Session session(host, options);
  session.WatchHeadlines().AddListener(cues);
  if (auto failed = session.Prepare()) return *failed;
  if (auto failed = session.Build(&host.audio())) return *failed;
  return session.Run();
}

}  // namespace

int RunWeb(const Options& options) {
  std::optional<uint16_t> value = CardOfTheShow(options);
  const soundconfig::SoundCard* card = value ? soundconfig::FindSoundCard(*value) : nullptr;
  if (card != nullptr) PageCard(std::string(card->keyword).c_str(), std::string(card->hardware).c_str());
  // A card on the MPU-401 plays through FluidSynth, which the page loads first.
  if (card != nullptr && card->device == pc::Mpu401::kName) {
    std::string soundfont = host::FindSoundFont(options.soundfont, options.soundfont_list);
    PageStartSynth(soundfont.c_str(), static_cast<int>(pc::kAudioRate));
  }
  if (options.headless) {
    host::WebVirtualHost host;
    int code = Play(host, options);
    const std::vector<float>& loudness = host.sound().loudness();
    PageEnded(code, host.sound().crc(), loudness.data(), static_cast<int>(loudness.size()));
    return code;
  }
  host::WebHost host;
  int code = Play(host, options);
  PageEnded(code, 0, nullptr, 0);
  return code;
}

}  // namespace intro
