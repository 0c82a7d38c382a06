// The virtual PC: memory, interrupt controller and vectors, ports, and the
// BIOS, VGA, DOS and CPU that stand in for the real machine's services.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/host.h"
#include "pc/memory.h"
#include "pc/vga.h"

namespace pc {

class Cpu;
struct PcDevices;

// A device on the I/O bus.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  // REP OUTSB: the bytes one after another to the same port.
  virtual void OutString(uint16_t port, std::span<const uint8_t> bytes) {
    for (uint8_t value : bytes) Out(port, value);
  }
};

// Where an interrupt handler returns to. A host handler entered from x86
// code (a divide fault) may move the return address; the CPU resumes there.
struct InterruptContext {
  FarPtr return_address;
  bool from_cpu = false;
};
using HostHandler = std::function<void(InterruptContext&)>;

// Thrown by Terminate: the program's process ends with `code`.
class Terminated : public std::exception {
 public:
  explicit Terminated(int code) : code_(code) {}
  int code() const { return code_; }
  const char* what() const noexcept override { return "program terminated"; }

 private:
  int code_;
};

constexpr uint8_t kDivideFaultVector = 0x00;
constexpr uint8_t kTimerVector = 0x08;
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint8_t kPicEndOfInterrupt = 0x20;

class Pc {
 public:
  explicit Pc(Host& host);
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  Memory& memory() { return *memory_; }
  const Memory& memory() const { return *memory_; }
  Host& host() { return host_; }
  Bios& bios() { return bios_; }
  Vga& vga() { return vga_; }
  Dos& dos() { return dos_; }
  Cpu& cpu() { return *cpu_; }

  // Interrupt vectors. A host handler gets a far address of its own in the
  // BIOS segment, where a stub sends x86 code that reaches it back to us.
  FarPtr RegisterHostHandler(HostHandler handler);
  const HostHandler* FindHostHandler(FarPtr address) const;
  FarPtr GetVector(uint8_t number) const;
  void SetVector(uint8_t number, FarPtr handler);
  // Enters the handler at `handler` as an interrupt is entered (flags pushed,
  // interrupts masked, far call), from the main line of the program.
  void CallInterruptHandler(FarPtr handler);

  // The interrupt flag and the interrupt controller's line for IRQ 0.
  void Cli() { interrupts_enabled_ = false; }
  void Sti();
  bool InterruptsEnabled() const { return interrupts_enabled_; }
  // The timer raises IRQ 0. A tick that comes while the previous one still
  // waits is lost, as on the real controller.
  void RaiseTimerInterrupt();
  void EndOfInterrupt() { timer_in_service_ = false; }
  bool TimerInterruptPending() const { return timer_pending_; }
  // Delivers a pending tick if interrupts are enabled and none is in service.
  void DeliverInterrupts();
  // HLT with interrupts enabled: waits until an interrupt has come.
  void Idle();
  // Lets the host deliver what came due; called at the program's PC calls.
  void Poll() { host_.Poll(*this); }

  // The I/O bus.
  void AttachPorts(uint16_t first, uint16_t last, PortDevice& device);
  void DetachPorts(PortDevice& device);
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  void OutString(uint16_t port, std::span<const uint8_t> bytes);

  // Told the PC time whenever the timer raises IRQ 0, before the tick is
  // delivered: the sound hardware renders the tick that just ended.
  void SetTickObserver(std::function<void(uint64_t now)> observer) { tick_observer_ = std::move(observer); }

  // Ends the program's process with `code`; never returns.
  [[noreturn]] void Terminate(int code);

 private:
  // The ISA bus decodes ten address bits; every device sits below 400h.
  static constexpr uint16_t kPorts = 0x400;

  Host& host_;
  std::unique_ptr<Memory> memory_;
  Bios bios_;
  Vga vga_;
  Dos dos_;
  std::unique_ptr<Cpu> cpu_;
  std::unique_ptr<PcDevices> devices_;
  std::vector<HostHandler> host_handlers_;
  std::array<PortDevice*, kPorts> ports_{};
  std::function<void(uint64_t)> tick_observer_;
  bool interrupts_enabled_ = true;
  bool timer_pending_ = false;
  bool timer_in_service_ = false;
};

}  // namespace pc
