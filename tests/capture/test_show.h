// Little shows for the capture tests: frames of video memory and DAC
// colours handed to a capture as the headless host reports them, what they
// look like as 8-bit RGB, and a way to run the players we check them with.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/frame_sink.h"
#include "host/headless/headless_host.h"
#include "pc/pc.h"
#include "pc/vga.h"
#include "tests/support/spawn.h"

namespace capture_test {

// A host whose clock the test sets.
struct ClockHost : host::HeadlessHost {
  uint64_t now = 0;
  uint64_t Now() const override { return now; }
};

using Rgb = std::array<uint8_t, 768>;
using Pixels = std::vector<uint8_t>;

// A frame the captures are handed: indices and the DAC's 6-bit colours,
// and how many ticks it stays on the screen.
struct TestFrame {
  Pixels video = Pixels(64000, 0);
  Rgb dac{};
  uint64_t ticks = 1;
};

inline uint8_t Widen(uint8_t v) { return pc::WidenDacComponent(v); }

// Feeds `frames` to `sink` as the headless host reports them: each when the
// next begins, its length in the clock; `before` runs ahead of each (the
// sound of its ticks, say).
template <typename Before>
void Feed(host::FrameSink& sink, const std::vector<TestFrame>& frames, Before before) {
  ClockHost clock;
  pc::Pc pc(clock);
  uint64_t ticks = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    ticks += frames[i].ticks;
    clock.now = ticks * pc::kPitClocksPerTick;
    before(frames[i]);
    pc::FrameRecord record;
    record.index = static_cast<uint32_t>(i);
    record.video = frames[i].video;
    record.dac = &frames[i].dac;
    sink.Frame(pc, record);
  }
  sink.End(pc, 0);
}
inline void Feed(host::FrameSink& sink, const std::vector<TestFrame>& frames) {
  Feed(sink, frames, [](const TestFrame&) {});
}

// The frame as 320x200 8-bit RGB, as every capture shows it.
inline std::vector<uint8_t> ToRgb(const TestFrame& frame) {
  std::vector<uint8_t> rgb(64000 * 3);
  for (size_t i = 0; i < 64000; ++i) {
    for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = Widen(frame.dac[size_t{frame.video[i]} * 3 + c]);
  }
  return rgb;
}

// A little show: a black screen, a picture fading in, a column of text
// scrolling over it, and a stretch in which nothing moves.
inline std::vector<TestFrame> LittleShow() {
  std::vector<TestFrame> frames;
  TestFrame frame;
  for (size_t i = 0; i < 64000; ++i) frame.video[i] = static_cast<uint8_t>(1 + (i % 320) / 40 + (i / 320) / 50 * 8);
  frames.push_back(frame);
  for (int step = 1; step <= 6; ++step) {
    for (size_t e = 1; e < 254; ++e) {
      frame.dac[e * 3] = static_cast<uint8_t>(e % 64 * static_cast<size_t>(step) / 6);
      frame.dac[e * 3 + 1] = static_cast<uint8_t>((e * 3) % 64 * static_cast<size_t>(step) / 6);
      frame.dac[e * 3 + 2] = static_cast<uint8_t>(63 * step / 6);
    }
    frames.push_back(frame);
  }
  frame.dac[254 * 3] = 60;
  frame.dac[254 * 3 + 1] = 50;
  for (size_t row = 0; row < 12; ++row) {
    TestFrame text = frame;
    for (size_t x = 140; x < 180; ++x) text.video[(150 - row) * 320 + x] = 254;
    frames.push_back(text);
    frame = text;
  }
  for (int still = 0; still < 9; ++still) frames.push_back(frame);
  // Back to the first frame's colours, which need no table of their own.
  frames.push_back(frames.front());
  return frames;
}

// Runs a program with arguments, no shell between, and gives its output.
inline std::string RunProgram(std::vector<std::string> args) {
  host::ChildProcess child;
  int output = testing_support::SpawnReading(std::move(args), child);
  if (output < 0) return {};
  std::string out;
  char buffer[1 << 16];
  for (ssize_t n; (n = read(output, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  child.Wait();
  return out;
}

// The frames of a film as 8-bit RGB, each as it was coded (no frame
// dropped or repeated for a frame rate).
inline std::string DecodeFrames(const std::string& film, const std::vector<std::string>& filters = {}) {
  std::vector<std::string> args = {
      "ffmpeg", "-v", "error", "-i", film, "-map", "0:v", "-fps_mode", "passthrough", "-enc_time_base:v", "-1"};
  for (const std::string& filter : filters) args.insert(args.end(), {"-vf", filter});
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  return RunProgram(args);
}

}  // namespace capture_test
