// A capture writes the show to a file while it runs: the presented frames,
// the sound stream, or both. Which capture a file gets is chosen by the
// file name's ending from one table; adding a format is one row there and
// the capture's own file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/common/frame_sink.h"
#include "pc/audio_sink.h"

namespace pc {
class SoundHardware;
}

namespace host {

struct CaptureSettings {
  // The sound stream's rate in stereo frames per second.
  uint32_t audio_rate = pc::kAudioRate;
};

class Capture {
 public:
  virtual ~Capture() = default;
  // Creates the file; false with the reason in `error` (one line) when it cannot.
  virtual bool Open(const std::string& path, const CaptureSettings& settings, std::string& error) = 0;
  // Finishes the file; false with the reason when a write failed on the way.
  virtual bool Close(std::string& error) = 0;
  // What takes the presented frames; null for a capture of the sound only.
  virtual FrameSink* frames() { return nullptr; }
  // What takes the sound stream; null for a capture of the pictures only.
  virtual pc::AudioSink* audio() { return nullptr; }
  // Called once the sound hardware exists, before the show: a capture of
  // the devices' own bytes hooks in here.
  virtual void Watch(pc::SoundHardware&) {}
};

struct CaptureFormat {
  std::string_view ending;  // ".gif", lower case; matched without regard to case
  std::string_view what;    // for --help and errors
  std::unique_ptr<Capture> (*make)();
};

// Every format we write, in the order --help lists them.
std::span<const CaptureFormat> CaptureFormats();
// The format for `path` by its ending, or null.
const CaptureFormat* FindCaptureFormat(std::string_view path);
// "a file name ending in .gif, .mp4 or .wav"
std::string CaptureEndings();

}  // namespace host
