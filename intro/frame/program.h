// The program object: every fixed buffer of the show and the state of each
// subsystem, owned in one place for the whole run. Nothing is allocated
// while the show runs; tests make a fresh one on a fresh PC.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "intro/display/display.h"
#include "intro/display/fade.h"
#include "intro/frame/frame.h"
#include "intro/frame/scenes.h"
#include "intro/frame/tracked_buffer.h"
#include "intro/picture/picture.h"
#include "intro/sound/sound.h"
#include "intro/text/headline_watch.h"
#include "intro/text/text.h"
#include "intro/text/ticker.h"
#include "pc/pc.h"

namespace intro {

constexpr size_t kFontImageBytes = 4000;
constexpr size_t kTextStripBytes = 20480;
constexpr size_t kHeadlineBankBytes = 3632;

struct Program {
  explicit Program(pc::Pc& pc);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pc::Pc& pc;

  std::array<uint8_t, kFontImageBytes> FontImage{};
  // The buffers of the frame's pixel work count their openings for writing,
  // so that the frame steps can do only what changed (DisplayState).
  TrackedBuffer<kPixelBytes> ScreenShadow;
  // The composed frame, followed by the current picture's palette.
  TrackedBuffer<kPixelBytes + kPaletteBytes> BackBuffer;
  TrackedBuffer<kPixelBytes> PictureStore;
  std::array<uint8_t, kPixelBytes> LoadBuffer{};
  TrackedBuffer<kTickerRingBytes> TickerRing;
  std::array<uint8_t, kTextStripBytes> TextStrip{};
  std::array<uint8_t, kHeadlineBankBytes> HeadlineBank{};
  // The palette sent to the DAC every frame; the fades compute it.
  std::array<uint8_t, kPaletteBytes> CurrentPalette{};

  FrameState frame;
  SceneState scenes;
  DisplayState display;
  FadeState fade;
  PictureState picture;
  TextState text;
  TickerState ticker;
  HeadlineWatch watch;
  SoundState sound;

  // Not counted as an opening of BackBuffer: no frame step reads the palette.
  std::span<uint8_t, kPaletteBytes> PicturePalette() {
    return std::span<uint8_t, kPaletteBytes>(BackBuffer.Untracked().data() + kPixelBytes, kPaletteBytes);
  }
  // The music driver's segment and the program's stack live in the PC's
  // memory, where x86 code can reach them.
  std::span<uint8_t> DriverSegment() {
    return pc.memory().Span(pc::FarPtr{pc::kDriverSegment, 0}.Linear(), kDriverSegmentBytes);
  }
};

}  // namespace intro
