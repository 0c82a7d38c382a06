// The headlines as timed text: one cue for each headline shown, from the
// first presented frame that holds any of its ink to the frame after the
// last one, on the clock that the films give their frames. The program
// tells the track what is on the screen (SetText as a headline is laid
// out, SetOnScreen as each frame is presented); the track takes it when the
// frame is reported, and the subtitle files and the films' subtitle tracks
// are written from its cues.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/capture/frame_timing.h"
#include "host/common/frame_sink.h"

namespace host {

struct Cue {
  uint64_t start_ms = 0;
  uint64_t end_ms = 0;
  // UTF-8, its lines joined by "\n"; never an empty line.
  std::string text;
};

class CueListener {
 public:
  virtual ~CueListener() = default;
  // A headline's first frame was reported; its end is not known yet.
  virtual void CueStarted(const Cue&) {}
  // Its last frame was followed by one without it, or the show ended.
  // Cues end in the order in which they started.
  virtual void CueEnded(const Cue&) {}
};

class CueTrack : public FrameSink {
 public:
  // The program's side. A place is a headline's entry of the display
  // order, 0 to 31; `places` holds bit i for place i.
  void SetText(int place, std::string text);
  void SetOnScreen(uint32_t places) { on_screen_ = places; }

  // The language of the texts as an ISO 639-2 code, for the films' tracks.
  void SetLanguage(std::string language) { language_ = std::move(language); }
  const std::string& language() const { return language_; }

  void AddListener(CueListener& listener) { listeners_.push_back(&listener); }
  void Frame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  // Ends every cue still on the screen with the end of the last frame.
  void End(pc::Pc& pc, int code) override;

  // Every cue so far, in the order they started; those still on the screen
  // end where the frames so far end.
  std::vector<Cue> Cues() const;

 private:
  void Close(uint32_t places, uint64_t end_ms);

  static constexpr int kPlaces = 32;
  std::vector<std::string> texts_ = std::vector<std::string>(kPlaces);
  uint32_t on_screen_ = 0;
  uint32_t open_ = 0;
  // Where each open place's cue is in cues_.
  std::vector<size_t> open_cue_ = std::vector<size_t>(kPlaces);
  std::vector<Cue> cues_;
  FrameClock clock_;
  std::string language_ = "ger";
  std::vector<CueListener*> listeners_;
};

// The cues as a track that shows one text at a time (an MP4's text track)
// holds them: a cue for each stretch of time in which the same headlines are
// on the screen, its text theirs one after the other in the order they came
// (top to bottom on the screen); no cue where none is.
std::vector<Cue> OneAtATime(std::span<const Cue> cues);

// A time as the files write it: "01:02:03,456" in SubRip, "01:02:03.456" in WebVTT.
std::string SrtTime(uint64_t ms);
std::string VttTime(uint64_t ms);
// A cue's text as SubRip holds it. SubRip has no escapes, and its readers
// take "<" for the start of a tag, "{" for a style and "\\" for an ASS
// code: each is followed by an invisible word joiner (U+2060) so that they
// show the text as it is.
std::string SubRipText(std::string_view text);
// The cues as a SubRip file, numbered from 1.
std::string SrtFile(std::span<const Cue> cues);
// The cues as a WebVTT file; "&", "<" and ">" become character references,
// so that no text reads as markup or as a cue's timing ("-->").
std::string VttFile(std::span<const Cue> cues);

}  // namespace host
