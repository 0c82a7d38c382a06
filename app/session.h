// One run of the show on a host: the options checked against the files they
// name, the frame log and the captures, the machine with its sound cards,
// the program and its end. What every host shares lives here; which host
// runs is the caller's choice.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "app/headline_cues.h"
#include "app/options.h"
#include "host/capture/capture.h"
#include "host/capture/capture_progress.h"
#include "host/capture/cues.h"
#include "host/common/frame_log.h"
#include "host/common/host_base.h"
#include "intro/frame/program.h"
#include "pc/pc.h"
#include "pc/sound_hardware.h"

namespace intro {

class Session {
 public:
  Session(host::HostBase& host, const Options& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Checks every option against what it names and creates the frame log;
  // nothing of the show has run yet. Returns an exit code on failure, after
  // one line on standard error.
  std::optional<int> Prepare();
  // Builds the machine, its sound cards (feeding `audio` if given), the
  // captures and the program; an exit code on failure, as Prepare.
  std::optional<int> Build(pc::AudioSink* audio);
  // Plays the show and finishes every file; the exit code.
  int Run();

  // The headlines as timed text, for a page's transcript: asked for before
  // Build, the show is watched even without a capture that writes them.
  host::CueTrack& WatchHeadlines() {
    watch_headlines_ = true;
    return cues_;
  }

  pc::Pc& machine() { return *machine_; }
  Program& program() { return *program_; }

 private:
  struct Record {
    std::string path;
    const host::CaptureFormat* format;
    std::unique_ptr<host::Capture> capture;
  };
  void PrintHint() const;

  host::HostBase& host_;
  const Options& options_;
  std::optional<std::array<uint8_t, kHeadlineBankBytes>> headlines_;
  std::optional<Translation> translation_;
  host::FrameLog log_;
  // The headlines as timed text, for the captures that write them down.
  host::CueTrack cues_;
  bool watch_headlines_ = false;
  std::unique_ptr<HeadlineCues> watch_;
  std::vector<Record> records_;
  std::unique_ptr<host::CaptureProgress> progress_;
  std::unique_ptr<pc::Pc> machine_;
  std::unique_ptr<pc::SoundHardware> sound_;
  std::unique_ptr<Program> program_;
};

// The card whose music the show plays: --sound's, else the one SOUND.CON
// names, read as the show reads it (found like any file of the game; a
// shorter file leaves the rest 0). None without a SOUND.CON, where the show
// ends before its music.
std::optional<uint16_t> CardOfTheShow(const Options& options);
// After a show that a signal (SIGINT, SIGTERM, SIGHUP) ended: one line,
// and the process ends as that signal would have ended it. Otherwise returns `code`.
int EndAsTheSignalDid(host::HostBase& host, int code);
// The show without a window, in virtual time.
int RunHeadless(const Options& options);
// The show in a window; in the window's module (see app/window.h).
int RunLive(const Options& options);
// The show in a web page; only in the page's build.
int RunWeb(const Options& options);

}  // namespace intro
