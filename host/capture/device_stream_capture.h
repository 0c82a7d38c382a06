// A capture of what the program sends the sound cards themselves (the OPL2's
// register writes, the MPU-401's MIDI bytes), as players and archivists
// keep DOS music. The stream is gathered in memory while the show runs and
// written whole when the capture closes, so that a show ended early still
// leaves a whole file; the file is made when it opens, so a name that
// cannot be written fails before the show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/capture/capture.h"
#include "host/capture/capture_file.h"
#include "pc/device_write_observer.h"

namespace host {

class DeviceStreamCapture : public Capture, public pc::DeviceWriteObserver {
 public:
  DeviceStreamCapture() = default;
  // Without Close, the file is removed.
  ~DeviceStreamCapture() override;
  DeviceStreamCapture(const DeviceStreamCapture&) = delete;
  DeviceStreamCapture& operator=(const DeviceStreamCapture&) = delete;

  bool Open(const std::string& path, const CaptureSettings& settings, std::string& error) override;
  // The file's time 0 is the PC's time now.
  void Watch(pc::SoundHardware& sound) override;
  bool Close(std::string& error) override;

 protected:
  // Starts the stream at `start_time` (PIT clocks).
  virtual void Begin(uint64_t start_time) = 0;
  // The whole file, its stream ending at `end_time`.
  virtual std::vector<uint8_t> Finish(uint64_t end_time) = 0;

 private:
  CaptureFile file_;
  pc::SoundHardware* sound_ = nullptr;
};

}  // namespace host
