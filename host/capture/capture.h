// A capture writes the show to a file while it runs: the presented frames,
// the sound stream, or both. Which capture a file gets is chosen by the
// file name's ending from one table, the registry in capture.cpp, whose row
// for a format names its ending, its line in --help and what makes its
// capture. A new format is that row and the capture's own file.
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

class CueTrack;

struct CaptureSettings {
  // The sound stream's rate in stereo frames per second.
  uint32_t audio_rate = pc::kAudioRate;
  // A descriptor that becomes readable when the show must end (the host's
  // descriptor for SIGINT and SIGTERM), or -1. Every wait of a capture (for
  // a slow reader, for an encoder) ends when it does.
  int interrupt_fd = -1;
  // The headlines as timed text, for the captures that write them; null
  // where the run has none.
  CueTrack* cues = nullptr;
};

// Open, then the show, then Close. A capture destroyed without Close (the
// run failed before the show, or ended by an exception) removes what it
// wrote; so does a Close that fails.
class Capture {
 public:
  virtual ~Capture() = default;
  // Creates the file, before the show starts; false with the reason in
  // `error` (one line) when it cannot.
  virtual bool Open(const std::string& path, const CaptureSettings& settings, std::string& error) = 0;
  // Finishes the file, however far the show came; false with the reason
  // when a write failed on the way, and then the file is gone.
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
  // Makes the capture; null where this build cannot write the format (the
  // page has neither ffmpeg nor x264 for the films).
  std::unique_ptr<Capture> (*make)();
  // Whether a show in the window may record it too: the captures that
  // cost the live show nothing.
  bool in_window = false;
  // For a capture of one sound device's own bytes: that device (a sound
  // card row's `device`) and what it receives, for the line that says,
  // before the show, that the show's card sends it nothing. Empty for the
  // show's frames or its sound, whatever the card.
  std::string_view device = {};
  std::string_view sends = {};  // "sends MIDI"
};

// Every format we write, in the order --help lists them.
std::span<const CaptureFormat> CaptureFormats();
// The format for `path` by its ending, or null.
const CaptureFormat* FindCaptureFormat(std::string_view path);
// "a file name ending in .gif, .mp4 or .wav"
std::string CaptureEndings();

}  // namespace host
