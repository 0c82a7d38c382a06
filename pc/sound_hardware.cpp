/*
 * Keeps the sound devices on the PC's clock and mixes what they render, one timer tick at a time.
 * An OPL2 register write takes its place in the tick from Position, and CatchUp fills the device's
 * buffer up to there before the chip changes. When the tick observer fires, TickPassed runs
 * FinishTick for each tick that has ended: the devices complete their buffers, the sum goes to the
 * sinks, and BeginTick sizes the next tick.
 */
#include "pc/sound_hardware.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "pc/cpu.h"
#include "pc/mpu401.h"
#include "pc/opl2.h"
#include "pc/pc.h"

namespace pc {

void SoundChannel::CatchUp(uint32_t position, bool listening) {
  position = std::min<uint32_t>(position, kMaxTickFrames);
  // Several writes within one sample get here with the same position; nothing is rendered between
  // them, and samples already made stay as they are.
  if (position <= rendered_) return;
  int16_t* out = buffer_.data() + 2 * rendered_;
  uint32_t frames = position - rendered_;
  // Without a listener nothing is rendered, not even silence.
  if (listening && Sounding()) {
    Generate(out, frames);
  } else if (listening) {
    std::fill(out, out + 2 * frames, int16_t{0});
  }
  // Advances even when nothing was rendered, so a device that begins to sound later in the tick
  // starts at its proper place.
  rendered_ = position;
}

std::span<const int16_t> SoundChannel::FinishTick(uint32_t frames, bool listening) {
  CatchUp(frames, listening);
  rendered_ = 0;
  return {buffer_.data(), 2 * size_t{frames}};
}

namespace {

// The sound devices of the PC, in the order they are mixed; each answers
// the ports it names. A device is one line here and its own file.
using MakeDevice = std::unique_ptr<SoundDevice> (*)(SoundTimeline& timeline, const SoundSettings& settings,
                                                    uint32_t rate);
constexpr auto kDevices = std::to_array<MakeDevice>({
    [](SoundTimeline& timeline, const SoundSettings& settings, uint32_t rate) -> std::unique_ptr<SoundDevice> {
      return std::make_unique<Opl2>(timeline, settings.opl, rate);
    },
    [](SoundTimeline& timeline, const SoundSettings& settings, uint32_t rate) -> std::unique_ptr<SoundDevice> {
      return std::make_unique<Mpu401>(timeline, rate, settings.midi_synth);
    },
});

}  // namespace

// The upper clamp protects the fixed buffers: 96000 Hz gives at most 5273 frames a tick, within
// kMaxTickFrames.
SoundHardware::SoundHardware(Pc& pc, const SoundSettings& settings)
    : pc_(pc), rate_(std::clamp<uint32_t>(settings.rate, 8000, 96000)) {
  for (MakeDevice make : kDevices) devices_.push_back(make(*this, settings, rate_));
  for (auto& device : devices_) {
    for (const PortRange& range : device->ports()) pc_.AttachPorts(range.first, range.last, *device);
  }
  pc_.SetTickObserver([this](uint64_t now) { TickPassed(now); });
  // The current tick began at the last boundary of the PIT's channel 0.
  uint64_t now = pc_.host().Now();
  // Rounds down to a multiple of 65536: at clock 100000 the tick began at 65536.
  tick_start_ = now - now % kPitClocksPerTick;
  last_host_now_ = now;
  instruction_base_ = pc_.cpu().instructions();
  last_time_ = now;
  BeginTick();
}

SoundHardware::~SoundHardware() {
  // The observer captures this object and the PC's port table points at the devices, so both are
  // cleared before the members are destroyed.
  pc_.SetTickObserver(nullptr);
  for (auto& device : devices_) pc_.DetachPorts(*device);
}

SoundDevice* SoundHardware::FindDevice(std::string_view name) {
  for (auto& device : devices_) {
    if (device->name() == name) return device.get();
  }
  return nullptr;
}

void SoundHardware::AddWriteObserver(DeviceWriteObserver& observer) {
  fan_out_.observers.push_back(&observer);
  for (auto& device : devices_) device->SetWriteObserver(&fan_out_);
}

void SoundHardware::RemoveWriteObserver(DeviceWriteObserver& observer) {
  std::erase(fan_out_.observers, &observer);
  // With no observer left the devices get a null pointer again and skip the fan-out call.
  if (fan_out_.observers.empty()) {
    for (auto& device : devices_) device->SetWriteObserver(nullptr);
  }
}

void SoundHardware::BeginTick() {
  // rate × 65536 / 1193182 frames per tick; the remainder waits for the next.
  uint64_t owed = uint64_t{rate_} * kPitClocksPerTick + carry_;
  tick_frames_ = static_cast<uint32_t>(owed / kPitHz);
  carry_ = owed % kPitHz;
}

uint64_t SoundHardware::Now() {
  uint64_t host_now = pc_.host().Now();
  uint64_t instructions = pc_.cpu().instructions();
  // Host time already covers the instructions run before it moved, so counting restarts from here;
  // otherwise they would be counted twice.
  if (host_now != last_host_now_) [[unlikely]] {
    last_host_now_ = host_now;
    instruction_base_ = instructions;
  }
  uint64_t time = host_now + (instructions - instruction_base_) * kPitClocksPerInstruction;
  // Code that runs long never reaches past the tick it runs in, and the
  // clock never runs backwards.
  time = std::min(time, std::max(host_now, tick_start_ + kPitClocksPerTick - 1));
  time = std::max(time, last_time_);
  last_time_ = time;
  return time;
}

uint32_t SoundHardware::Position() {
  uint64_t time = Now();
  if (time <= tick_start_) return 0;
  // The cap matters when host time has passed the boundary but the tick is still open: the
  // position then stops at tick_frames_.
  uint64_t into = std::min<uint64_t>(time - tick_start_, kPitClocksPerTick);
  return static_cast<uint32_t>(into * tick_frames_ / kPitClocksPerTick);
}

int SoundHardware::FinishTick() {
  bool listening = Listening();
  if (!listening) {
    // The tick passes for every device, with no sound made or mixed.
    for (auto& device : devices_) device->FinishTick(tick_frames_, false);
    frames_out_ += tick_frames_;
    tick_start_ += kPitClocksPerTick;
    BeginTick();
    return 0;
  }
  size_t samples = 2 * size_t{tick_frames_};
  std::fill(sum_.begin(), sum_.begin() + samples, 0);
  for (auto& device : devices_) {
    std::span<const int16_t> part = device->FinishTick(tick_frames_, listening);
    // Summed in 32 bits and clamped only once at the end, so 30000 + 10000 - 15000 comes out as
    // 25000 whatever the order.
    for (size_t i = 0; i < samples; ++i) sum_[i] += part[i];
  }
  int peak = 0;
  for (size_t i = 0; i < samples; ++i) {
    mix_[i] = static_cast<int16_t>(std::clamp<int32_t>(sum_[i], std::numeric_limits<int16_t>::min(),
                                                       std::numeric_limits<int16_t>::max()));
    peak = std::max(peak, std::abs(int{mix_[i]}));
  }
  std::span<const int16_t> out(mix_.data(), samples);
  for (AudioSink* sink : sinks_) sink->Samples(out);
  frames_out_ += tick_frames_;
  tick_start_ += kPitClocksPerTick;
  BeginTick();
  return peak;
}

uint64_t SoundHardware::RenderTail(uint64_t max_frames) {
  // -60 dBFS: a thousandth of full scale.
  constexpr int kRestPeak = 32;
  uint64_t sent = 0;
  if (!Listening()) return 0;
  while (sent + tick_frames_ <= max_frames) {
    // Counted before the call, because FinishTick replaces tick_frames_ with the next tick's
    // length. The quiet tick that ends the loop is sent and counted too.
    sent += tick_frames_;
    if (FinishTick() <= kRestPeak) break;
  }
  return sent;
}

void SoundHardware::TickPassed(uint64_t now) {
  while (now >= tick_start_ + kPitClocksPerTick) FinishTick();
}

}  // namespace pc
