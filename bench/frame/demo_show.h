// The whole demo show, played headless in virtual time from the demo game
// directory that the build writes, with the sound card its SOUND.CON names.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "host/common/frame_sink.h"
#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "intro/frame/run.h"
#include "pc/pc.h"
#include "pc/sound_hardware.h"

namespace bench_support {

// Plays the show once, `watcher` (if any) told of the headlines on the
// screen; returns the frames presented, or -1 when it did not end normally.
inline int64_t PlayDemoShow(host::FrameSink* sink = nullptr, intro::HeadlineWatcher* watcher = nullptr) {
  host::HeadlessHost host;
  if (sink) host.AddSink(*sink);
  auto machine = std::make_unique<pc::Pc>(host);
  machine->dos().SetCurrentDirectory(GAME_DIR);
  pc::SoundHardware sound(*machine, pc::SoundSettings{});
  auto program = std::make_unique<intro::Program>(*machine);
  program->watch.Watcher = watcher;
  int code = intro::RunProgram(*program);
  return code == 0 ? int64_t{machine->vga().frames()} : -1;
}

// Frames per second and the multiple of real time, 18.2 frames a second.
inline void CountShow(benchmark::State& state, int64_t frames_per_show) {
  auto frames = static_cast<double>(frames_per_show) * static_cast<double>(state.iterations());
  state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(frames / pc::kTickHz, benchmark::Counter::kIsRate);
}

}  // namespace bench_support
