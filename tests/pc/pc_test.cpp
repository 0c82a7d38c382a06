/*
 * Drives the emulated PC through its public calls and ports: DOS file handles and printing, the
 * VGA colour registers, the BIOS keyboard buffer and mode set, and timer interrupts. State builds
 * up inside a test, so the order of its steps matters, but no test leans on another because each
 * makes its own machine. The interrupt tests replace the timer vector with a host handler, raise
 * ticks and count how often the handler is entered.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "host/headless/headless_host.h"
#include "pc/pc.h"
#include "tests/support/machine.h"

namespace {

TEST(Dos, OpenReadCloseAndFailures) {
  testing_support::Machine<> m;
  m.dir.Write("GRAPHICS/DATA.BIN", std::vector<uint8_t>{1, 2, 3, 4, 5});
  std::filesystem::create_directories(m.dir.path() / "GRAPHICS/ADIR");
  pc::Dos& dos = m.pc->dos();

  // The file was written as GRAPHICS/DATA.BIN, so this also shows that Open ignores case and
  // accepts backslashes.
  auto handle = dos.Open("graphics\\data.bin");
  ASSERT_TRUE(handle.has_value());
  std::array<uint8_t, 3> small{};
  EXPECT_EQ(dos.Read(*handle, small, pc::kDosMaxRead), 3);  // never past the target
  EXPECT_EQ(small, (std::array<uint8_t, 3>{1, 2, 3}));
  // The handle keeps its position: of five bytes, the first read took three, which leaves two.
  EXPECT_EQ(dos.Read(*handle, small, pc::kDosMaxRead), 2);
  EXPECT_TRUE(dos.Close(*handle));
  EXPECT_FALSE(dos.Close(*handle));
  EXPECT_EQ(dos.Read(*handle, small, 3), 0);  // a closed handle reads nothing

  EXPECT_FALSE(dos.Open("GRAPHICS\\ADIR").has_value());  // a directory is no file
  EXPECT_FALSE(dos.Open("GRAPHICS\\DATA.BIN", 2).has_value());  // only read access
  EXPECT_EQ(dos.last_failed_open(), std::optional<std::string>("GRAPHICS\\DATA.BIN"));
  // The failed opens above must not use up a handle.
  EXPECT_EQ(dos.open_files(), 0);
}

TEST(HostHandlers, RunningOutEndsWithAMessage) {
  // gtest runs the block in a child process, so the endless loop ends only when registration kills
  // that process.
  EXPECT_DEATH(
      {
        host::HeadlessHost host;
        pc::Pc pc{host};
        for (;;) pc.RegisterHostHandler([](pc::InterruptContext&) {});
      },
      "no room for another host handler");
}

TEST(Dos, HandlesRunOut) {
  testing_support::Machine<> m;
  m.dir.Write("A.BIN", "a");
  // No handle is closed, so the loop stops only once Open finds none free.
  int opened = 0;
  while (m.pc->dos().Open("A.BIN")) ++opened;
  EXPECT_EQ(opened, 15);  // handles 5 to 19
}

TEST(Dos, PrintStopsAtDollar) {
  struct PrintHost : host::HeadlessHost {
    std::string printed;
    // Appending keeps the result the same whether the text arrives in one call or several.
    void OnPrint(std::string_view text) override { printed += text; }
  };
  testing_support::Machine<PrintHost> m;
  const std::string text = "Hello$World";
  m.pc->dos().Print(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_EQ(m.host.printed, "Hello");
}

TEST(Vga, DacIndexAdvancesAfterEachBlueAndKeepsSixBits) {
  testing_support::Machine<> m;
  pc::Pc& pc = *m.pc;
  pc.Out(pc::kDacWriteIndexPort, 254);
  // Seven values fill entry 254 with 1, 2, 3 and entry 255 with 4, 5, 0x3F; the 7 becomes red of
  // entry 0.
  for (uint8_t v : {1, 2, 3, 4, 5, 0xFF, 7}) pc.Out(pc::kDacDataPort, v);
  const auto& dac = pc.vga().dac();
  EXPECT_EQ(dac[254 * 3 + 0], 1);
  EXPECT_EQ(dac[254 * 3 + 2], 3);
  EXPECT_EQ(dac[255 * 3 + 2], 0x3F);
  EXPECT_EQ(dac[0], 7);  // the index wraps from 255 to 0
  // Entry 0 has only its red so far, so the index has not moved on.
  EXPECT_EQ(pc.vga().dac_write_index(), 0);
  pc.Out(pc::kDacWriteIndexPort, 10);  // a new index restarts at red
  pc.Out(pc::kDacDataPort, 9);
  EXPECT_EQ(dac[30], 9);
  pc.Out(pc::kDacReadIndexPort, 254);
  EXPECT_EQ(pc.In(pc::kDacDataPort), 1);
  EXPECT_EQ(pc.In(pc::kDacDataPort), 2);
}

TEST(Bios, KeyboardBufferChecksReadsAndDropsWhenFull) {
  testing_support::Machine<> m;
  pc::Bios& bios = m.pc->bios();
  EXPECT_FALSE(bios.CheckKey().has_value());
  // Reading an empty buffer returns 0 at once instead of waiting.
  EXPECT_EQ(bios.ReadKey(), 0);
  ASSERT_TRUE(bios.PushKey(0x1E, 'a'));
  // The scan code is the high byte and the character the low one: 0x1E and 'a' (0x61) give 0x1E61.
  EXPECT_EQ(bios.CheckKey(), std::optional<uint16_t>(0x1E61));
  EXPECT_EQ(bios.CheckKey(), std::optional<uint16_t>(0x1E61));  // the check leaves it
  EXPECT_EQ(bios.ReadKey(), 0x1E61);
  EXPECT_FALSE(bios.CheckKey().has_value());

  int taken = 0;
  for (int i = 0; i < 20; ++i) taken += bios.PushKey(0x02, static_cast<uint8_t>('0' + i % 10)) ? 1 : 0;
  EXPECT_EQ(taken, 15);
  EXPECT_EQ(bios.KeysWaiting(), 15);
  EXPECT_EQ(bios.ReadKey() & 0xFF, '0');  // the first keys stay, the last are dropped
}

TEST(Bios, ModeSetClearsVideoAndRecordsMode) {
  testing_support::Machine<> m;
  m.pc->vga().video()[100] = 7;
  m.pc->bios().SetVideoMode(pc::kMode320x200x256);
  EXPECT_EQ(m.pc->vga().video()[100], 0);
  EXPECT_EQ(m.pc->bios().video_mode(), pc::kMode320x200x256);
  EXPECT_EQ(m.pc->memory().Read16(pc::FarPtr{pc::kBiosDataSegment, pc::kBdaCrtcBase}), 0x3D4);
}

TEST(Interrupts, TimerTickCountsAndMaskedTickWaitsForUnmask) {
  testing_support::Machine<> m;
  pc::Pc& pc = *m.pc;
  int entered = 0;
  pc::FarPtr saved = pc.GetVector(pc::kTimerVector);
  pc::FarPtr mine = pc.RegisterHostHandler([&](pc::InterruptContext&) {
    ++entered;
    EXPECT_FALSE(pc.InterruptsEnabled());  // handlers run masked
    // Passing the tick on to the saved handler counts it and acknowledges it; without that, the
    // tick expected after Sti below would never be delivered.
    pc.CallInterruptHandler(saved);
  });
  pc.SetVector(pc::kTimerVector, mine);

  pc.RaiseTimerInterrupt();
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(pc.bios().tick_count(), 1u);

  pc.Cli();
  pc.RaiseTimerInterrupt();
  pc.RaiseTimerInterrupt();  // a second tick while one waits is lost
  EXPECT_EQ(entered, 1);
  // Sti itself delivers the waiting tick, before it returns.
  pc.Sti();
  EXPECT_EQ(entered, 2);
  EXPECT_EQ(pc.bios().tick_count(), 2u);
  EXPECT_TRUE(pc.InterruptsEnabled());
}

TEST(Interrupts, WithoutAcknowledgeNoFurtherTicks) {
  testing_support::Machine<> m;
  pc::Pc& pc = *m.pc;
  int entered = 0;
  // This handler neither calls the old one nor acknowledges, so the first tick stays in service.
  pc.SetVector(pc::kTimerVector, pc.RegisterHostHandler([&](pc::InterruptContext&) { ++entered; }));
  pc.RaiseTimerInterrupt();
  pc.RaiseTimerInterrupt();
  EXPECT_EQ(entered, 1);  // still in service: the controller holds the next tick
  // The acknowledge frees the controller, and DeliverInterrupts then runs the tick that was held.
  pc.Out(pc::kPicCommandPort, pc::kPicEndOfInterrupt);
  pc.DeliverInterrupts();
  EXPECT_EQ(entered, 2);
}

}  // namespace
