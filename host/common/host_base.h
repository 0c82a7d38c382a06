// What every host does for a run: hands each presented frame to the run's
// frame sinks (the frame log, the captures), puts the keys of --keys into
// the BIOS buffer after their frames, and ends the show through the
// program's normal exit when asked: a signal, a closed window or page.
// The headless, window and page hosts derive from it.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "host/common/end_signals.h"
#include "host/common/frame_sink.h"
#include "host/common/key_schedule.h"
#include "pc/host.h"

namespace host {

class HostBase : public pc::Host {
 public:
  void AddSink(FrameSink& sink) { sinks_.push_back(&sink); }
  KeySchedule& keys() { return keys_; }

  // Takes SIGINT, SIGTERM and SIGHUP as requests to end the show (see
  // EndSignals): for the program, before any thread starts; tests leave
  // the process's signals alone.
  bool CatchEndSignals() { return signals_.Catch(); }
  // Readable once such a signal has come; -1 when they are not caught.
  int end_signal_fd() const { return signals_.fd(); }
  // After the show: the signal that ended it, or 0, and the signals given back.
  int ReleaseEndSignals();

  // What ends the show when asked: it runs at the program's next call into
  // the PC outside x86 code and must leave through the program's common
  // exit (it does not return).
  void SetEndHandler(std::function<void()> handler) { end_handler_ = std::move(handler); }
  // Asks for the end (a closed window, Ctrl+Q).
  void RequestEnd() { end_requested_ = true; }
  bool EndAsked() const { return end_requested_ || signals_.Came(); }

  void OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  // The keys of --keys that are due go in before the program looks; the
  // host's own events come in through Poll, which follows.
  void OnKeyboardPoll(pc::Pc& pc) override { DeliverKeys(pc); }
  void OnPrint(std::string_view text) override;
  void OnTerminate(pc::Pc& pc, int code) override;

 protected:
  // The keys of --keys that are due after the frames presented so far.
  void DeliverKeys(pc::Pc& pc);
  // Ends the show if that was asked for. Under x86 code nothing may unwind:
  // the running call stops, and the show ends at the next call outside it.
  void EndIfAsked(pc::Pc& pc);

 private:
  std::vector<FrameSink*> sinks_;
  KeySchedule keys_;
  EndSignals signals_;
  std::function<void()> end_handler_;
  bool end_requested_ = false;
  bool ending_ = false;
};

}  // namespace host
