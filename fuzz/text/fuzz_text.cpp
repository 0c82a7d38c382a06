// Arbitrary font files and arbitrary texts, control codes and all, through
// conversion, glyph table, layout, rendering and the ticker, watched as
// the subtitles watch it; the laid-out text as a reader writes it; and the
// text read as a translation file.
//
// Input: two bytes of font length, the font file, eight bytes of text state
// (pen x, pen y, font number, centre mode, case mode, target), then the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "intro/text/translation.h"

namespace {

// Takes what the subtitles take: each headline's text as a reader writes it.
struct TextWatcher : intro::HeadlineWatcher {
  void HeadlineLaidOut(uint8_t, std::span<const uint8_t> laid_out) override { intro::ReadableHeadline(laid_out); }
  void FramePresented(intro::PlaceSet) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One program for the whole run (each one takes host handlers of the PC);
  // the text and ticker state start afresh for every input.
  static host::HeadlessHost host;
  static pc::Pc machine(host);
  static auto program = std::make_unique<intro::Program>(machine);
  if (size < 2) return 0;
  intro::Program& p = *program;
  p.text = intro::TextState{};
  p.ticker = intro::TickerState{};
  p.FontImage.fill(0);
  p.TickerRing.fill(0);

  size_t font_length = std::min<size_t>(data[0] | data[1] << 8, size - 2);
  font_length = std::min(font_length, p.FontImage.size());
  std::copy_n(data + 2, font_length, p.FontImage.begin());
  p.text.FontBytes = static_cast<uint16_t>(font_length);
  intro::ConvertFont(p);
  p.text.GlyphTableFill = 0;
  intro::BuildGlyphTable(p);

  const uint8_t* rest = data + 2 + font_length;
  size_t rest_size = size - 2 - font_length;
  uint8_t state[8] = {};
  std::copy_n(rest, std::min<size_t>(8, rest_size), state);
  size_t skip = std::min<size_t>(8, rest_size);
  std::span<const uint8_t> text(rest + skip, rest_size - skip);

  intro::TextState& t = p.text;
  t.PenX = static_cast<int16_t>(state[0] | state[1] << 8);
  t.PenY = static_cast<int16_t>(state[2] | state[3] << 8);
  t.FontNumber = state[4] % 8;
  t.CentreMode = static_cast<int16_t>(static_cast<int8_t>(state[5]) % 2);
  t.CaseMode = state[6] & 7;
  t.DrawTarget = state[7] & 1 ? intro::DrawTargetBuffer::TextStrip : intro::DrawTargetBuffer::BackBuffer;
  t.CentreGlyphs = state[7] & 2;
  t.OutlineOn = state[7] & 4;
  t.OutlineColour = 255;
  t.DrawColour = 254;

  t.TextSource = text;
  intro::RenderText(p);
  t.TextSource = text;
  intro::LayOutText(p);
  intro::ReadableHeadline(t.LaidOutText);
  t.TextSource = t.LaidOutText;
  intro::RenderText(p);

  // The same text as the only headline of a bank, run through the ticker.
  std::fill(p.HeadlineBank.begin(), p.HeadlineBank.end(), 0);
  p.HeadlineBank[0] = 54;
  std::copy_n(text.begin(), std::min(text.size(), p.HeadlineBank.size() - 54), p.HeadlineBank.begin() + 54);
  p.ticker.HeadlineCursor = 0;
  p.ticker.HeadlineEnd = 1;
  TextWatcher watcher;
  p.watch = intro::HeadlineWatch{};
  p.watch.Watcher = &watcher;
  for (int frame = 0; frame < 30; ++frame) {
    intro::OverlayTicker(p);
    intro::AdvanceTicker(p);
  }
  p.watch.Watcher = nullptr;

  std::string error;
  intro::ParseTranslation(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), error);
  return 0;
}
