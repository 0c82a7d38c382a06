// The sound cards as programs see them: the OPL2's status timers, the
// MPU-401's handshake, the MIDI byte parser, the gate that bounds what a
// tick's messages cost the synthesizer, and the mixer's tick lengths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fluidsynth/fluid_synth.h"
#include "pc/midi_gate.h"
#include "pc/midi_parser.h"
#include "pc/mpu401.h"
#include "pc/opl2.h"
#include "tests/sound_hardware/signal.h"
#include "tools/driver_rig/driver_rig.h"

namespace {

using driver_rig::DriverRig;

// A clock that moves only when the test changes `now`, so a timer can be read just before and just
// after it is due. Nobody listens, which leaves the chip's status as the only thing under test.
class FixedTimeline : public pc::SoundTimeline {
 public:
  uint64_t Now() override { return now; }
  uint32_t Position() override { return 0; }
  bool Listening() const override { return false; }
  uint64_t now = 0;
};

// PIT clocks of `us` microseconds, rounded up.
uint64_t Clocks(uint64_t us) { return (us * pc::kPitHz + 999'999) / 1'000'000; }

TEST(Opl2Timers, DetectionRoutineOnTheCpuSeesTimerOneFire) {
  DriverRig rig;
  std::vector<uint8_t> code = driver_rig::ReadFile(DETECT_OPL_BIN);
  // An empty file would leave the call below to run whatever memory holds at 2000:0000.
  ASSERT_FALSE(code.empty());
  for (size_t i = 0; i < code.size(); ++i)
    rig.pc.memory().Write8(pc::FarPtr{0x2000, static_cast<uint16_t>(i)}, code[i]);
  ASSERT_EQ(rig.pc.cpu().FarCall({0x2000, 0}), pc::CpuResult::kReturned);
  // The routine returns both status bytes in one register: AL from after the reset, AH from after
  // the wait.
  uint32_t ax = rig.pc.cpu().registers().eax;
  EXPECT_EQ(ax & 0xE0, 0x00u) << "status after the reset";
  // 0xC0 is the IRQ flag 0x80 with timer 1's flag 0x40; timer 2's flag 0x20 must stay clear.
  EXPECT_EQ((ax >> 8) & 0xE0, 0xC0u) << "status after timer 1 ran";
  // The low five bits do not depend on the timers.
  EXPECT_EQ((ax >> 8) & 0x1F, pc::kOplStatusLowBits);
}

// One timer run: the preset, the value for control register 04h, the wait, and the flags then
// expected. In the control value bits 0 and 1 start timers 1 and 2, bits 6 and 5 mask them. So
// 0x21 starts timer 1 with timer 2 masked, and 0x41 starts timer 1 but masks it. A timer counts up
// from its preset to 256: 0xF6 is 246, which leaves ten steps of 80 us, due at 800 us. Timer 2
// steps every 320 us.
struct TimerCase {
  const char* what;
  uint8_t preset_register;
  uint8_t preset;
  uint8_t control;
  uint64_t wait_us;
  uint8_t status;
};

TEST(Opl2Timers, FlagsMasksAndPeriods) {
  // clang-format off
  const TimerCase cases[] = {
      {"timer 1 one step, not yet", 0x02, 0xFF, 0x21, 79, 0x00},
      {"timer 1 one step", 0x02, 0xFF, 0x21, 81, 0xC0},
      {"timer 1 ten steps", 0x02, 0xF6, 0x21, 801, 0xC0},
      {"timer 1 masked", 0x02, 0xFF, 0x41, 1000, 0x00},
      {"timer 2 one step, not yet", 0x03, 0xFF, 0x42, 319, 0x00},
      {"timer 2 one step", 0x03, 0xFF, 0x42, 321, 0xA0},
      {"timer 2 masked", 0x03, 0xFF, 0x22, 1000, 0x00},
      {"not started", 0x02, 0xFF, 0x00, 1000, 0x00},
  };
  // clang-format on
  for (const TimerCase& c : cases) {
    FixedTimeline timeline;
    pc::Opl2 opl(timeline, pc::OplEmulator::kMame, pc::kAudioRate);
    // The chip has one address and one data port, so the register number must go out before its
    // value.
    auto write = [&](uint8_t reg, uint8_t value) {
      opl.Out(pc::kOplAddressPort, reg);
      opl.Out(pc::kOplDataPort, value);
    };
    // A start other than zero shows that the period counts from the timer's start and not from the
    // beginning of time.
    timeline.now = 1000;
    // The preset goes in before the control value, because starting a timer loads its counter from
    // the preset.
    write(c.preset_register, c.preset);
    write(0x04, c.control);
    // Rounded up to PIT clocks of about 1.193 MHz, 79 us are 95 clocks and 81 us are 97. One 80 us
    // step takes about 95.5, so the two cases fall on either side of it.
    timeline.now += Clocks(c.wait_us);
    EXPECT_EQ(opl.In(pc::kOplAddressPort) & 0xE0, c.status) << c.what;
    // The IRQ reset clears the flags whatever the masks.
    write(0x04, 0x80);
    EXPECT_EQ(opl.In(pc::kOplAddressPort) & 0xE0, 0) << c.what;
  }
}

TEST(Mpu401, ResetAndUartHandshake) {
  DriverRig rig;
  pc::Pc& pc = rig.pc;
  // Exactly this bit of the two: it is set while nothing waits to be read, and the other is clear
  // when the port takes a byte.
  EXPECT_EQ(pc.In(pc::kMpuStatusPort) & 0xC0, pc::kMpuStatusInputEmpty) << "ready, nothing to read";
  // One port serves both ways: a write is a command, a read gives the status.
  pc.Out(pc::kMpuStatusPort, pc::kMpuReset);
  EXPECT_EQ(pc.In(pc::kMpuStatusPort) & pc::kMpuStatusInputEmpty, 0) << "an answer waits";
  EXPECT_EQ(pc.In(pc::kMpuDataPort), pc::kMpuAcknowledge);
  // Reading the acknowledge has emptied the queue, so the bit is set again.
  EXPECT_NE(pc.In(pc::kMpuStatusPort) & pc::kMpuStatusInputEmpty, 0);
  pc.Out(pc::kMpuStatusPort, pc::kMpuUartMode);
  EXPECT_EQ(pc.In(pc::kMpuDataPort), pc::kMpuAcknowledge);
  EXPECT_TRUE(rig.sound.Find<pc::Mpu401>()->uart());
  // In UART mode a reset leaves it without an answer; the second one is acknowledged.
  pc.Out(pc::kMpuStatusPort, pc::kMpuReset);
  EXPECT_FALSE(rig.sound.Find<pc::Mpu401>()->uart());
  EXPECT_NE(pc.In(pc::kMpuStatusPort) & pc::kMpuStatusInputEmpty, 0);
  pc.Out(pc::kMpuStatusPort, pc::kMpuReset);
  EXPECT_EQ(pc.In(pc::kMpuDataPort), pc::kMpuAcknowledge);
}

// Turns every message into one line of text with decimal numbers. Tests can compare whole streams
// as string lists, and the log's size is the number of messages that arrived.
class Recorder : public pc::MidiReceiver {
 public:
  void NoteOff(uint8_t ch, uint8_t key) override { Log("off", ch, key); }
  void NoteOn(uint8_t ch, uint8_t key, uint8_t vel) override { Log("on", ch, key, vel); }
  void KeyPressure(uint8_t ch, uint8_t key, uint8_t v) override { Log("kp", ch, key, v); }
  void ControlChange(uint8_t ch, uint8_t c, uint8_t v) override { Log("cc", ch, c, v); }
  void ProgramChange(uint8_t ch, uint8_t p) override { Log("pc", ch, p); }
  void ChannelPressure(uint8_t ch, uint8_t v) override { Log("cp", ch, v); }
  void PitchBend(uint8_t ch, uint16_t v) override { Log("pb", ch, v); }
  // The data comes without the F0 and F7 around it, as the expected texts show.
  void SystemExclusive(std::span<const uint8_t> data) override {
    std::string s = "sysex";
    for (uint8_t b : data) s += " " + std::to_string(b);
    log.push_back(s);
  }
  void Realtime(uint8_t byte) override { Log("rt", byte); }
  template <typename... T>
  void Log(const char* name, T... values) {
    std::string s = name;
    ((s += " " + std::to_string(values)), ...);
    log.push_back(s);
  }
  std::vector<std::string> log;
};

TEST(MidiParser, StreamsAsAUartDeliversThem) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::string> expected;
  };
  // In the first case 0x91 serves both note pairs, and 0xC2 takes one data byte, so 5 and 7 are
  // two program changes. In the last, 5 and 6 come before any status byte and are dropped; the
  // bend's data bytes hold 7 bits each, low one first, so 0x00 and 0x40 give 64 * 128 = 8192.
  // After the F7 the pair 61, 100 yields nothing, because a sysex cancels the running status.
  const Case cases[] = {
      {"running status", {0x91, 60, 100, 64, 90, 0xC2, 5, 7}, {"on 1 60 100", "on 1 64 90", "pc 2 5", "pc 2 7"}},
      {"real-time byte inside a message",
       {0x90, 60, 0xF8, 100, 62, 0xFE, 80},
       {"rt 248", "on 0 60 100", "rt 254", "on 0 62 80"}},
      {"velocity 0 is a note-off", {0x93, 60, 0, 61, 0, 0x83, 62, 64}, {"off 3 60", "off 3 61", "off 3 62"}},
      {"sysex with an embedded clock, then running status is gone",
       {0x90, 60, 100, 0xF0, 0x7E, 0x7F, 0xF8, 0x09, 0x01, 0xF7, 61, 100},
       {"on 0 60 100", "rt 248", "sysex 126 127 9 1"}},
      {"a status byte ends a sysex", {0xF0, 0x41, 0x10, 0xB0, 7, 100}, {"sysex 65 16", "cc 0 7 100"}},
      {"pitch bend and stray data", {5, 6, 0xE4, 0x00, 0x40}, {"pb 4 8192"}},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    // A new parser for each case, as a running status left over would give meaning to stray data
    // bytes.
    pc::MidiParser parser(recorder);
    for (uint8_t b : c.bytes) parser.Feed(b);
    EXPECT_EQ(recorder.log, c.expected) << c.what;
  }
}

TEST(MidiParser, OverlongSysexIsDroppedWhole) {
  Recorder recorder;
  pc::MidiParser parser(recorder);
  parser.Feed(0xF0);
  // One byte more than the parser has room for.
  for (size_t i = 0; i < pc::MidiParser::kSysexBytes + 1; ++i) parser.Feed(0x11);
  parser.Feed(0xF7);
  // The program change shows that the parser is usable again after the dropped message. Being the
  // log's only entry, it also shows that no shortened sysex got through.
  parser.Feed(0xC0);
  parser.Feed(3);
  EXPECT_EQ(recorder.log, std::vector<std::string>{"pc 0 3"});
}

// Both resets are complete messages from F0 to F7, so they can be strung together in any order.
const std::vector<uint8_t> kGmReset = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const std::vector<uint8_t> kGsReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

// Repeats the list as a whole and keeps its order: {A, B} twice gives A B A B, not A A B B. The
// cases where resets alternate need this.
std::vector<uint8_t> Repeated(const std::vector<std::vector<uint8_t>>& messages, size_t times) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < times; ++i)
    for (const auto& message : messages) bytes.insert(bytes.end(), message.begin(), message.end());
  return bytes;
}

// A reset that repeats the one just passed changes nothing and is not passed on.
TEST(MidiGate, AResetRightAfterTheSameResetIsDropped) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t passed;
  };
  // With a note between them both resets pass, which makes four messages: reset, note, reset,
  // note. Alternating GM and GS resets pass too, since each differs from the one before. The last
  // case repeats an ordinary sysex, which is not subject to the rule.
  const Case cases[] = {
      {"GM reset twice", Repeated({kGmReset}, 2), 1},
      {"GS reset a hundred times", Repeated({kGsReset}, 100), 1},
      {"a note between", Repeated({kGmReset, {0x90, 60, 100}}, 2), 4},
      {"GM and GS resets take turns", Repeated({kGmReset, kGsReset}, 3), 6},
      {"the real-time reset twice", {0xFF, 0xFF}, 1},
      {"another message is no reset", Repeated({{0xF0, 0x7E, 0x7F, 0x09, 0x04, 0xF7}}, 2), 2},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    pc::MidiGate gate(recorder);
    // Bytes go from the parser to the gate as whole messages, and what the gate lets through ends
    // in the recorder.
    pc::MidiParser parser(gate);
    for (uint8_t b : c.bytes) parser.Feed(b);
    EXPECT_EQ(recorder.log.size(), c.passed) << c.what;
  }
}

// A tick's messages may ask at most kTickAllowance of the synthesizer; the
// rest of the tick's messages are dropped, and the next tick starts afresh.
TEST(MidiGate, ATicksMessagesCostAtMostTheAllowance) {
  using Gate = pc::MidiGate;
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> messages;
    uint32_t cost;  // of each message of the list, in turn
  };
  // GM and GS resets alternate because a repeated reset would be dropped for being a repeat, and
  // the count would then say nothing about the allowance.
  const Case cases[] = {
      {"note-ons", {{0x90, 60, 100}}, Gate::kNoteOnCost},
      {"note-offs", {{0x80, 60, 0}}, Gate::kKeyCost},
      {"controllers", {{0xB0, 7, 100}}, Gate::kChannelCost},
      {"controller resets", {{0xB3, 121, 0}}, Gate::kControllerResetCost},
      {"pitch bends", {{0xE1, 0, 64}}, Gate::kChannelCost},
      {"GM and GS resets in turn", {kGmReset, kGsReset}, Gate::kResetCost},
      {"system exclusive of 64 bytes", {Repeated({{0xF0}, std::vector<uint8_t>(64, 0x11), {0xF7}}, 1)}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    pc::MidiGate gate(recorder);
    pc::MidiParser parser(gate);
    // Rounded down: what is left of the allowance is less than one more message costs.
    size_t allowed = Gate::kTickAllowance / c.cost;
    // Two ticks in a row, each with the full count expected, show that the allowance is renewed
    // and nothing spent in tick 5 counts in tick 6.
    for (uint64_t tick : {5, 6}) {
      gate.SetTick(tick);
      // The second tick's messages are to be counted alone.
      recorder.log.clear();
      // At least ten messages more than fit, so the limit is really reached.
      for (uint8_t b : Repeated(c.messages, allowed + 10)) parser.Feed(b);
      EXPECT_EQ(recorder.log.size(), allowed);
    }
  }
}

// The MPU-401 plays through the gate: a flood of resets in one tick
// reaches the synthesizer only as far as one tick's allowance goes.
TEST(Mpu401, AFloodOfResetsReachesTheSynthesizerAsFarAsATicksAllowance) {
  DriverRig rig;
  pc::Pc& pc = rig.pc;
  pc::Mpu401& mpu = *rig.sound.Find<pc::Mpu401>();
  // Data bytes reach the synthesizer only in UART mode.
  pc.Out(pc::kMpuStatusPort, pc::kMpuUartMode);
  constexpr size_t kPairs = 1000;
  const size_t passed = pc::MidiGate::kTickAllowance / pc::MidiGate::kResetCost;
  for (int tick = 1; tick <= 2; ++tick) {
    // Lets a timer tick pass first, so that each flood falls into a tick of its own.
    rig.host.WaitForInterrupt(pc);
    for (uint8_t b : Repeated({kGmReset, kGsReset}, kPairs)) pc.Out(pc::kMpuDataPort, b);
    // The gate's count runs on over the ticks: of 2000 resets a tick all but `passed` are dropped,
    // and after the second tick the total is twice that.
    EXPECT_EQ(mpu.gate().dropped(), tick * (2 * kPairs - passed));
  }
}

TEST(SoundHardware, EveryTickOwnsItsShareOfSamplesWithoutDrift) {
  DriverRig rig;
  constexpr uint64_t kTicks = 1000;
  for (uint64_t i = 0; i < kTicks; ++i) rig.host.WaitForInterrupt(rig.pc);
  // Multiplied out over all ticks and divided once. Rounding each tick down by itself could lose
  // almost a frame a tick, up to nearly 1000 here. The 64-bit kTicks keeps the product in 64 bits.
  uint64_t expected = kTicks * pc::kAudioRate * pc::kPitClocksPerTick / pc::kPitHz;
  EXPECT_EQ(rig.sound.frames_out(), expected);
  EXPECT_EQ(rig.capture.samples.size(), 2 * expected);
  EXPECT_EQ(sound_hardware_test::Peak(rig.capture.samples, 0, expected), 0) << "untouched cards are silent";
}

TEST(SoundHardware, AWriteSoundsFromItsPlaceInTheTick) {
  DriverRig rig;
  pc::Pc& pc = rig.pc;
  // Starts the test at the beginning of a tick, so that the loop's length alone decides where the
  // key-on falls.
  rig.host.WaitForInterrupt(pc);
  auto write = [&](uint8_t reg, uint8_t value) {
    pc.Out(pc::kOplAddressPort, reg);
    pc.Out(pc::kOplDataPort, value);
  };
  // A loud sine with instant attack, keyed on half a tick into the tick:
  // code that runs 32768 instructions reaches the middle of the tick.
  const uint8_t setup[][2] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0},
                              {0x63, 0xF0}, {0x80, 0x00}, {0x83, 0x00}, {0xC0, 0x01}, {0xA0, 0x44}};
  // Sets up the voice without keying it on; register B0h is written only after the loop has run.
  for (auto& r : setup) write(r[0], r[1]);
  std::vector<uint8_t> code;
  // mov cx, 32768 ; loop $ ; retf
  for (uint8_t b : {0xB9, 0x00, 0x80, 0xE2, 0xFE, 0xCB}) code.push_back(b);
  for (size_t i = 0; i < code.size(); ++i) pc.memory().Write8(pc::FarPtr{0x2000, static_cast<uint16_t>(i)}, code[i]);
  size_t tick_start = rig.capture.samples.size() / 2;
  // Read before the next wait, because ticks can differ in length and this one's is needed.
  uint32_t frames = rig.sound.tick_frames();
  ASSERT_EQ(pc.cpu().FarCall({0x2000, 0}), pc::CpuResult::kReturned);
  // Bit 0x20 of register B0h is the key-on; the rest is the octave and the top bits of the
  // frequency.
  write(0xB0, 0x31);
  rig.host.WaitForInterrupt(pc);
  // The windows leave out the 2 frames before the middle and the 40 after it. That allows for the
  // exact place of the write and for the wave's first rise.
  size_t middle = tick_start + frames / 2;
  EXPECT_EQ(sound_hardware_test::Peak(rig.capture.samples, tick_start, middle - 2), 0);
  EXPECT_GT(sound_hardware_test::Peak(rig.capture.samples, middle + 40, tick_start + frames), 1000);
}

// A loud sine on voice 0 with the given release rate (register 83h's low
// nibble), keyed on for ten ticks and off again.
void PlayAndRelease(DriverRig& rig, uint8_t release) {
  pc::Pc& pc = rig.pc;
  auto write = [&](uint8_t reg, uint8_t value) {
    pc.Out(pc::kOplAddressPort, reg);
    pc.Out(pc::kOplDataPort, value);
  };
  const uint8_t setup[][2] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0},
                              {0x63, 0xF0}, {0x80, 0x00}, {0xC0, 0x01}, {0xA0, 0x44}, {0xB0, 0x31}};
  for (auto& r : setup) write(r[0], r[1]);
  // Written after the key-on, which does no harm: the rate matters only once the key is released.
  write(0x83, release);
  for (int i = 0; i < 10; ++i) rig.host.WaitForInterrupt(pc);
  // 0x11 is 0x31 without the key-on bit 0x20, so the note fades at the pitch it had.
  write(0xB0, 0x11);
}

TEST(SoundHardware, TheTailRunsUntilTheSoundIsAtRestOrTheLimit) {
  // Counted in stereo frames, as RenderTail takes and returns them.
  const uint64_t two_seconds = 2 * pc::kAudioRate;
  struct Case {
    const char* what;
    uint8_t release;
    bool at_rest;
  };
  // Release rate 6 falls 96 dB in about 1.2 s; rate 0 never releases.
  const Case cases[] = {{"a release that ends", 0x06, true}, {"a note that never releases", 0x00, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriverRig rig;
    PlayAndRelease(rig, c.release);
    uint64_t before = rig.sound.frames_out();
    uint64_t tail = rig.sound.RenderTail(two_seconds);
    EXPECT_EQ(rig.sound.frames_out(), before + tail);
    EXPECT_LE(tail, two_seconds);
    const std::vector<int16_t>& out = rig.capture.samples;
    uint32_t tick = rig.sound.tick_frames();
    // Looks at the final tick's worth of frames, which tells whether the tail ended in silence or
    // was cut off.
    int last_tick_peak = sound_hardware_test::Peak(out, out.size() / 2 - tick, out.size() / 2);
    if (c.at_rest) {
      // More than a tick short of the limit, so the sound's end stopped the tail and not the
      // limit.
      EXPECT_LT(tail, two_seconds - tick);
      EXPECT_GT(tail, pc::kAudioRate / 4) << "a release of this rate takes longer than a quarter second";
      EXPECT_LE(last_tick_peak, 32) << "below -60 dBFS";
    } else {
      // A tail stopped by the limit may fall short of it, but by less than a tick.
      EXPECT_GT(tail, two_seconds - tick);
      EXPECT_GT(last_tick_peak, 1000);
    }
  }
}

// Built without the rig, which would attach its capture as a listener. With no sink the tail
// returns 0 and renders no frames at all, even though a second was allowed.
TEST(SoundHardware, NoTailWithoutListeners) {
  host::HeadlessHost host;
  pc::Pc pc(host);
  pc::SoundHardware sound(pc, pc::SoundSettings{});
  EXPECT_EQ(sound.RenderTail(pc::kAudioRate), 0u);
  EXPECT_EQ(sound.frames_out(), 0u);
}

// Keeps each write as "device time register value" in decimal, so order, time and content are
// compared at once.
class WriteLog : public pc::DeviceWriteObserver {
 public:
  void Write(uint64_t time, std::string_view device, uint8_t reg, uint8_t value) override {
    log.push_back(std::string(device) + " " + std::to_string(time) + " " + std::to_string(reg) + " " +
                  std::to_string(value));
  }
  std::vector<std::string> log;
};

// Every OPL2 register write and every MIDI byte in UART mode reaches the
// observer with its PC time; the MPU-401's commands and answers do not.
TEST(SoundHardware, TheObserverSeesEveryWriteAtItsTime) {
  DriverRig rig;
  WriteLog log;
  rig.sound.AddWriteObserver(log);
  pc::Pc& pc = rig.pc;
  rig.host.WaitForInterrupt(pc);
  // One time serves for all the writes below: they come from the test and not from running code,
  // so no PC time passes between them.
  const uint64_t t = rig.sound.Now();
  pc.Out(pc::kOplAddressPort, 0xA0);
  pc.Out(pc::kOplDataPort, 0x44);
  pc.Out(pc::kOplDataPort, 0x45);  // the address stays
  pc.Out(pc::kMpuDataPort, 0x90);  // not in UART mode yet: not sent
  pc.Out(pc::kMpuStatusPort, pc::kMpuUartMode);
  pc.Out(pc::kMpuDataPort, 0x90);
  pc.Out(pc::kMpuDataPort, 60);
  rig.sound.RemoveWriteObserver(log);
  // Sent after the observer is removed, so it must be missing from the log although the MPU-401 is
  // still in UART mode.
  pc.Out(pc::kMpuDataPort, 100);
  const std::string ts = std::to_string(t);
  // 160 is register A0h, 68 and 69 are the values 44h and 45h, and 144 is the byte 90h. Selecting
  // the address makes no entry of its own, and MIDI bytes are reported under register 0.
  EXPECT_EQ(log.log, (std::vector<std::string>{"opl2 " + ts + " 160 68", "opl2 " + ts + " 160 69",
                                               "mpu401 " + ts + " 0 144", "mpu401 " + ts + " 0 60"}));
}

}  // namespace
