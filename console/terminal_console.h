// The console on a real terminal: ANSI colour and cursor sequences, CP437
// shown as UTF-8, keys read without echo.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>

#include "console/console.h"

namespace console {

class TerminalConsole : public Console {
 public:
  // Keys come from `input`, which may be a terminal or any other file; the
  // screen goes to `output`. Nothing touches either until the first operation.
  TerminalConsole(int input, int output);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void SetTextColour(uint8_t colour) override;
  void SetBackgroundColour(uint8_t colour) override;
  void ClearScreen() override;
  void GoToXY(int column, int row) override;
  void Print(std::string_view text) override;
  // Empty at the end of the input and when a signal that would end the
  // program (SIGINT, SIGTERM, SIGHUP, ...) arrives while a key is awaited or
  // the screen is written.
  std::optional<uint8_t> ReadKey() override;

  // Gives the terminal back with its default colours and its own mode, on a
  // new line when a key read was broken off. A signal that broke off a key
  // read is then delivered again, so that the program ends as that signal
  // demands. Never waits for output once such a signal has come.
  void Restore() override;

 private:
  // What ReadByte gives besides a byte.
  static constexpr int kTimedOut = -1;
  static constexpr int kNoMoreKeys = -2;

  void Begin();
  void Emit(std::string_view bytes);
  void Flush();
  // Waits until the output takes bytes; false when a stop signal came first.
  bool AwaitOutput();
  // Starts a terminal's output that Ctrl+S held; whether it was a terminal.
  bool ReleaseHeldOutput();
  // Reads a stop signal from its descriptor; whether there was one.
  bool TakeSignal();
  void EmitColours();
  int ReadByte(int timeout_ms);
  bool SwallowEscapeSequence();

  int input_;
  int output_;
  bool begun_ = false;
  bool coloured_ = false;
  bool input_is_terminal_ = false;
  bool input_ended_ = false;
  struct termios saved_mode_ {};
  sigset_t saved_mask_{};
  int signal_fd_ = -1;
  int caught_signal_ = 0;
  uint8_t text_ = kLightGrey;
  uint8_t background_ = kBlack;
  std::string pending_;
};

}  // namespace console
