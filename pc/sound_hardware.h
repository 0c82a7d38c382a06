// The PC's sound hardware as one block: a table of sound devices, each on
// its ranges of the PC's ports (the OPL2 at 388h/389h, the MPU-401 at
// 330h/331h), rendered into one stream in the PC's time. Each timer tick
// owns rate × 65536 / 1193182 samples (the remainder carried to the next
// tick), and a write to a device sounds from its place in the tick.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/audio_sink.h"
#include "pc/device_write_observer.h"
#include "pc/host.h"
#include "pc/midi_synth.h"
#include "pc/pc.h"

namespace pc {


// The most samples one tick can own, at rates up to 96 kHz.
constexpr uint32_t kMaxTickFrames = 5400;
// The virtual CPU's speed for the devices' clock: one instruction takes one
// PIT clock (about 1.19 million instructions a second, an AT-class machine).
constexpr uint64_t kPitClocksPerInstruction = 1;

enum class OplEmulator {
  kNuked,  // AdPlug's CNemuopl: the exact Nuked OPL3 core
  kMame,   // AdPlug's CEmuopl: the lighter MAME fmopl core
};

struct SoundSettings {
  OplEmulator opl = OplEmulator::kNuked;
  uint32_t rate = kAudioRate;
  // The host's General MIDI synthesizer for the MPU-401; without one the
  // card takes every byte and stays silent.
  MidiSynthFactory midi_synth;
};

// Where the devices learn the time and their place in the current tick.
class SoundTimeline {
 public:
  virtual ~SoundTimeline() = default;
  // PC time in PIT clocks, counting the instructions run within this tick.
  virtual uint64_t Now() = 0;
  // The sample of the current tick at which `Now()` falls.
  virtual uint32_t Position() = 0;
  // Whether anyone listens: without sinks the devices skip synthesis.
  virtual bool Listening() const = 0;
};

// One sound-producing device: renders into its own buffer for the tick,
// caught up to the present before every write so that it sounds at its time.
class SoundChannel {
 public:
  virtual ~SoundChannel() = default;
  void CatchUp(uint32_t position, bool listening);
  // Renders the rest of the tick and hands it over; the next tick starts.
  std::span<const int16_t> FinishTick(uint32_t frames, bool listening);
  virtual bool Sounding() const = 0;

 protected:
  // Fills `frames` stereo frames at `out`.
  virtual void Generate(int16_t* out, uint32_t frames) = 0;

 private:
  std::array<int16_t, 2 * kMaxTickFrames> buffer_{};
  uint32_t rendered_ = 0;
};

// An inclusive range of the PC's I/O ports.
struct PortRange {
  uint16_t first;
  uint16_t last;
};

// A sound device: answers its ranges of the PC's ports and renders its
// share of every tick. Its writes go to the observer, when one is set.
class SoundDevice : public PortDevice, public SoundChannel {
 public:
  virtual std::span<const PortRange> ports() const = 0;
  // The name the sound card table and the write observer know it by.
  virtual std::string_view name() const = 0;
  void SetWriteObserver(DeviceWriteObserver* observer) { observer_ = observer; }

 protected:
  DeviceWriteObserver* observer_ = nullptr;
};

class SoundHardware : public SoundTimeline {
 public:
  SoundHardware(Pc& pc, const SoundSettings& settings);
  ~SoundHardware() override;
  SoundHardware(const SoundHardware&) = delete;
  SoundHardware& operator=(const SoundHardware&) = delete;

  void AddSink(AudioSink& sink) { sinks_.push_back(&sink); }
  // Every card's writes go to `observer` too from now on, until it is removed.
  void AddWriteObserver(DeviceWriteObserver& observer);
  void RemoveWriteObserver(DeviceWriteObserver& observer);
  // The timer's tick boundary passed at `now`: every tick that ended goes out.
  void TickPassed(uint64_t now);
  // After the program has ended: renders further whole ticks, so that the
  // sound dies away, until a tick stays below -60 dBFS or `max_frames`
  // would be passed. Returns the stereo frames sent out.
  uint64_t RenderTail(uint64_t max_frames);

  uint64_t Now() override;
  uint32_t Position() override;
  bool Listening() const override { return !sinks_.empty(); }

  // The device of that name (SoundDevice::name), or nullptr.
  SoundDevice* FindDevice(std::string_view name);
  // The card of type `Device`, or nullptr.
  template <typename Device>
  Device* Find() {
    for (auto& device : devices_)
      if (auto* found = dynamic_cast<Device*>(device.get())) return found;
    return nullptr;
  }
  uint32_t rate() const { return rate_; }
  // Samples of the current tick, and the stereo frames sent out so far.
  uint32_t tick_frames() const { return tick_frames_; }
  uint64_t frames_out() const { return frames_out_; }

 private:
  void BeginTick();
  // Sends the tick out; returns its largest sample magnitude.
  int FinishTick();

  // Hands each card's writes to every observer.
  class WriteFanOut : public DeviceWriteObserver {
   public:
    void Write(uint64_t pit_time, std::string_view device, uint8_t reg, uint8_t value) override {
      for (DeviceWriteObserver* observer : observers) observer->Write(pit_time, device, reg, value);
    }
    std::vector<DeviceWriteObserver*> observers;
  };

  Pc& pc_;
  uint32_t rate_;
  WriteFanOut fan_out_;
  std::vector<std::unique_ptr<SoundDevice>> devices_;
  std::vector<AudioSink*> sinks_;
  std::array<int32_t, 2 * kMaxTickFrames> sum_{};
  std::array<int16_t, 2 * kMaxTickFrames> mix_{};
  uint64_t tick_start_ = 0;
  uint32_t tick_frames_ = 0;
  uint64_t carry_ = 0;
  uint64_t frames_out_ = 0;
  uint64_t last_host_now_ = 0;
  uint64_t instruction_base_ = 0;
  uint64_t last_time_ = 0;
};

}  // namespace pc
