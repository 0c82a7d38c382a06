#include "pc/pc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "pc/cpu.h"

namespace pc {
namespace {

// Host handler stubs: INT FEh then IRET, four bytes apart in the BIOS segment.
constexpr uint16_t kHostStubBase = 0x1000;
constexpr uint16_t kHostStubBytes = 4;
constexpr uint16_t kHostStubLimit = 0x8000;

// The interrupt controller and the DAC serve the program's timing and
// palette, which the frame log records: x86 code (a music driver) finds
// them as ports without a device, reading FFh and changing nothing.

// The PIC's command port: the end-of-interrupt command.
class PicPorts : public PortDevice {
 public:
  explicit PicPorts(Pc& pc) : pc_(pc) {}
  uint8_t In(uint16_t) override { return pc_.cpu().running() ? 0xFF : 0; }
  void Out(uint16_t, uint8_t value) override {
    if (value == kPicEndOfInterrupt && !pc_.cpu().running()) pc_.EndOfInterrupt();
  }

 private:
  Pc& pc_;
};

class VgaPorts : public PortDevice {
 public:
  VgaPorts(Pc& pc, Vga& vga) : pc_(pc), vga_(vga) {}
  uint8_t In(uint16_t port) override {
    switch (port) {
      case kDacDataPort: return pc_.cpu().running() ? 0xFF : vga_.ReadDacData();
      case kInputStatusPort: return vga_.ReadInputStatus();
      default: return 0xFF;
    }
  }
  void OutString(uint16_t port, std::span<const uint8_t> bytes) override {
    if (port != kDacDataPort || pc_.cpu().running()) return PortDevice::OutString(port, bytes);
    vga_.WriteDacData(bytes);
  }
  void Out(uint16_t port, uint8_t value) override {
    if (pc_.cpu().running()) return;
    switch (port) {
      case kDacReadIndexPort: vga_.WriteDacReadIndex(value); break;
      case kDacWriteIndexPort: vga_.WriteDacIndex(value); break;
      case kDacDataPort: vga_.WriteDacData(value); break;
      default: break;
    }
  }

 private:
  Pc& pc_;
  Vga& vga_;
};

}  // namespace

struct PcDevices {
  PicPorts pic;
  VgaPorts vga;
};

Pc::Pc(Host& host)
    : host_(host), memory_(std::make_unique<Memory>()), bios_(*this), vga_(*this), dos_(*this) {
  cpu_ = std::make_unique<Cpu>(*this);
  devices_ = std::make_unique<PcDevices>(PcDevices{PicPorts(*this), VgaPorts(*this, vga_)});
  AttachPorts(kPicCommandPort, kPicCommandPort, devices_->pic);
  AttachPorts(kDacReadIndexPort, kDacDataPort, devices_->vga);
  AttachPorts(kInputStatusPort, kInputStatusPort, devices_->vga);
  bios_.PowerOn();
}

Pc::~Pc() = default;

FarPtr Pc::RegisterHostHandler(HostHandler handler) {
  auto offset = static_cast<uint16_t>(kHostStubBase + host_handlers_.size() * kHostStubBytes);
  if (offset >= kHostStubLimit) {
    // A fixed number of stubs fits the BIOS segment; the program registers
    // a handful at start-up, so running out is a fault in the program.
    std::fprintf(stderr, "intro: no room for another host handler (all %zu stubs in use)\n", host_handlers_.size());
    std::abort();
  }
  host_handlers_.push_back(std::move(handler));
  FarPtr address{kBiosSegment, offset};
  uint32_t linear = address.Linear();
  memory_->Write8(linear, 0xCD);
  memory_->Write8(linear + 1, kHostCallInterrupt);
  memory_->Write8(linear + 2, 0xCF);  // IRET
  return address;
}

const HostHandler* Pc::FindHostHandler(FarPtr address) const {
  if (address.segment != kBiosSegment || address.offset < kHostStubBase) return nullptr;
  uint32_t slot = (address.offset - kHostStubBase) / kHostStubBytes;
  if ((address.offset - kHostStubBase) % kHostStubBytes != 0 || slot >= host_handlers_.size()) return nullptr;
  return &host_handlers_[slot];
}

FarPtr Pc::GetVector(uint8_t number) const {
  uint32_t at = uint32_t{number} * 4;
  return {memory_->Read16(at + 2), memory_->Read16(at)};
}

void Pc::SetVector(uint8_t number, FarPtr handler) {
  uint32_t at = uint32_t{number} * 4;
  memory_->Write16(at, handler.offset);
  memory_->Write16(at + 2, handler.segment);
}

void Pc::CallInterruptHandler(FarPtr handler) {
  bool was_enabled = interrupts_enabled_;
  interrupts_enabled_ = false;
  if (const HostHandler* host_handler = FindHostHandler(handler)) {
    InterruptContext context;
    (*host_handler)(context);
  } else {
    cpu_->CallInterrupt(handler);
  }
  // IRET restores the flags of the interrupted code; a tick that came
  // meanwhile is taken as soon as they allow it.
  interrupts_enabled_ = was_enabled;
  if (was_enabled) DeliverInterrupts();
}

void Pc::Sti() {
  interrupts_enabled_ = true;
  DeliverInterrupts();
}

void Pc::RaiseTimerInterrupt() {
  if (tick_observer_) tick_observer_(host_.Now());
  timer_pending_ = true;
  DeliverInterrupts();
}

void Pc::DeliverInterrupts() {
  // Never in the middle of x86 code: a tick that comes during a driver call
  // waits until the call has returned.
  if (!interrupts_enabled_ || !timer_pending_ || timer_in_service_ || cpu_->running()) return;
  timer_pending_ = false;
  timer_in_service_ = true;
  CallInterruptHandler(GetVector(kTimerVector));
}

void Pc::Idle() {
  host_.WaitForInterrupt(*this);
  DeliverInterrupts();
}

void Pc::AttachPorts(uint16_t first, uint16_t last, PortDevice& device) {
  for (uint32_t port = first; port <= last && port < kPorts; ++port) ports_[port] = &device;
}

void Pc::DetachPorts(PortDevice& device) {
  for (PortDevice*& slot : ports_) {
    if (slot == &device) slot = nullptr;
  }
}

uint8_t Pc::In(uint16_t port) {
  PortDevice* device = port < kPorts ? ports_[port] : nullptr;
  return device ? device->In(port) : 0xFF;
}

void Pc::Out(uint16_t port, uint8_t value) {
  if (PortDevice* device = port < kPorts ? ports_[port] : nullptr) device->Out(port, value);
}

void Pc::OutString(uint16_t port, std::span<const uint8_t> bytes) {
  if (PortDevice* device = port < kPorts ? ports_[port] : nullptr) device->OutString(port, bytes);
}

void Pc::Terminate(int code) {
  vga_.CloseFrame();
  host_.OnTerminate(*this, code);
  throw Terminated(code);
}

}  // namespace pc
