#include "soundcfg/soundcfg.h"

#include <array>
#include <ostream>
#include <string>

#include "shared/printable/printable.h"
#include "shared/soundconfig/soundconfig.h"

namespace soundcfg {
namespace {

// The box: 34 columns wide at columns 23 to 56, rows 5 to 12, the prompt on
// row 14. Texts are CP437: a double frame with single inner lines.
constexpr int kBoxColumn = 23;
constexpr int kTopRow = 5;
constexpr int kTitleRow = 6;
constexpr int kRuleRow = 7;
// One row for each card, in the order of their values.
constexpr int kFirstCardRow = 8;
constexpr int kBottomRow = kFirstCardRow + static_cast<int>(soundconfig::kSoundCards.size());
constexpr int kPromptRow = kBottomRow + 2;

// ╔════════════════════════════════╗
constexpr std::string_view kTopLine =
    "\xC9"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xBB\r\n";
// ║
constexpr std::string_view kTitleLeft = "\xBA";
constexpr std::string_view kTitle = "  **  S O U N D  - W A H L  **  ";
// ║
constexpr std::string_view kTitleRight = "\xBA\r\n";
// ╟─────┬──────────────────────────╢
constexpr std::string_view kRuleLine =
    "\xC7"
    "\xC4\xC4\xC4\xC4\xC4"
    "\xC2"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xB6\r\n";
// ╚═════╧══════════════════════════╝
constexpr std::string_view kBottomLine =
    "\xC8"
    "\xCD\xCD\xCD\xCD\xCD"
    "\xCF"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xBC\r\n";
constexpr std::string_view kPrompt = ">";

// A card's row: "║  1  │  ", its label, blanks up to the right border "║".
constexpr std::string_view kNumberCellLeft = "\xBA  ";
constexpr std::string_view kNumberCellRight = "  \xB3  ";
constexpr std::string_view kRightBorder = "\xBA\r\n";
constexpr size_t kBoxWidth = 34;
constexpr size_t kLabelRoom = kBoxWidth - 1 - (kNumberCellLeft.size() + 1 + kNumberCellRight.size());
constexpr uint8_t kFirstKey = '1';

constexpr bool LabelsFitTheBox() {
  for (const soundconfig::SoundCard& card : soundconfig::kSoundCards) {
    if (card.menu_label.size() >= kLabelRoom) return false;
  }
  return true;
}
static_assert(LabelsFitTheBox(), "a menu label must leave a blank before the box's right border");

void PrintCardRow(console::Console& console, const soundconfig::SoundCard& card) {
  std::string number_cell(kNumberCellLeft);
  number_cell += static_cast<char>(kFirstKey + card.value);
  number_cell += kNumberCellRight;
  std::string right_border(kLabelRoom - card.menu_label.size(), ' ');
  right_border += kRightBorder;
  console.Print(number_cell);
  console.Print(card.menu_label);
  console.Print(right_border);
}

constexpr std::string_view kProgramName = "soundcfg";
// The project's version, given by the build.
constexpr std::string_view kVersion = SOUNDCFG_VERSION;

std::string UsageText() {
  std::string text =
      "Usage: soundcfg [CARD]\n"
      "Records the sound card for intro in SOUND.CON in the current directory.\n"
      "\n"
      "CARD is one of (in capitals or small letters):\n";
  constexpr size_t kKeywordColumn = 10;
  for (const soundconfig::SoundCard& card : soundconfig::kSoundCards) {
    size_t blanks = card.keyword.size() < kKeywordColumn ? kKeywordColumn - card.keyword.size() : 1;
    text += "  " + std::string(card.keyword) + std::string(blanks, ' ');
    text += card.hardware;
    bool silent = soundconfig::FindMusicCard(card.value) == nullptr && card.value != soundconfig::kNoSound;
    if (silent) text += " (intro plays no music)";
    text += "\n";
  }
  text +=
      "Any other word records no sound. Without CARD a menu asks for the card,\n"
      "but only while there is no SOUND.CON yet; an existing one is left alone.\n"
      "\n"
      "  -h, --help  show this text and exit\n"
      "  --version   show the version and exit\n";
  return text;
}

// Prints the help or the version when the argument asks for it.
std::optional<int> AnswerOption(std::string_view argument, std::ostream* out) {
  std::string text;
  if (argument == "--help" || argument == "-h") {
    text = UsageText();
  } else if (argument == "--version") {
    text = std::string(kProgramName) + " " + std::string(kVersion) + "\n";
  } else {
    return std::nullopt;
  }
  if (out == nullptr) return kExitDone;
  *out << text << std::flush;
  return out->good() ? kExitDone : kExitNotDone;
}

void Say(std::ostream* stream, const std::string& line) {
  if (stream != nullptr) *stream << line << "\n" << std::flush;
}

// What stood in the way of the file: the step that failed and the system's
// reason, or what was there ("cannot create SOUND.CON: Permission
// denied"); where the new bytes are in the file already, that it holds
// them and what failed after.
std::string Failure(const soundconfig::WriteFailure& failure) {
  using soundconfig::Obstacle;
  using soundconfig::WriteStep;
  std::string file = soundconfig::kFileName;
  std::string reason = failure.error.message();
  if (failure.written) {
    const char* what = failure.step == WriteStep::kCut     ? "the rest of the old file could not be cut off"
                       : failure.step == WriteStep::kFlush ? "it could not be flushed to disk"
                                                           : "closing it failed";
    return file + " holds the new choice, but " + what + ": " + reason;
  }
  const char* step = failure.step == WriteStep::kCreate  ? "create"
                     : failure.step == WriteStep::kClose ? "close"
                                                         : "write";
  switch (failure.obstacle) {
    case Obstacle::kNone: break;
    case Obstacle::kNotARegularFile: reason = "it is not a regular file"; break;
    case Obstacle::kLink: reason = "it is a symbolic link, and the folder takes no new file in its place"; break;
    case Obstacle::kOtherNames:
      reason = "the file has other names (hard links), and the folder takes no new file in its place";
      break;
    case Obstacle::kReplaced: reason = "another file took its name while it was opened"; break;
  }
  return std::string("cannot ") + step + " " + file + ": " + reason;
}

// One line saying what stood in the way of the file; gives the exit code of
// a file that could not be written.
int ReportFailure(const Output& output, const soundconfig::WriteFailure& failure) {
  Say(output.errors, std::string(kProgramName) + ": " + Failure(failure));
  return kExitFileFailed;
}

// The same after the menu, below it on the restored terminal: the choice
// that the menu echoed ("ADLIB") was not saved, and why; or, where its
// bytes are in the file, that they are and what failed after.
int ReportAfterTheMenu(console::Console& console, const Output& output, const SelectionState& state,
                       const soundconfig::WriteFailure& failure) {
  console.Restore();
  if (failure.written) return ReportFailure(output, failure);
  std::string_view echo = soundconfig::FindSoundCard(state.SoundDevice)->menu_echo;
  echo = echo.substr(0, echo.find_last_not_of("\r\n") + 1);
  Say(output.errors, std::string(kProgramName) + ": " + std::string(echo) + " was not saved: " + Failure(failure));
  return kExitFileFailed;
}

}  // namespace

bool ChooseFromArgument(SelectionState& state, std::string_view argument) {
  const soundconfig::SoundCard* card = soundconfig::FindSoundCardByKeyword(argument);
  if (card == nullptr) return false;
  state.SoundDevice = card->value;
  return true;
}

bool ShowSoundMenu(console::Console& console, SelectionState& state) {
  console.SetBackgroundColour(console::kBlack);
  console.SetTextColour(console::kLightCyan);
  console.ClearScreen();

  console.GoToXY(kBoxColumn, kTopRow);
  console.SetTextColour(console::kGreen);
  console.Print(kTopLine);

  console.GoToXY(kBoxColumn, kTitleRow);
  console.Print(kTitleLeft);
  console.SetBackgroundColour(console::kGreen);
  console.SetTextColour(console::kBlack);
  console.Print(kTitle);
  console.SetBackgroundColour(console::kBlack);
  console.SetTextColour(console::kGreen);
  console.Print(kTitleRight);

  console.GoToXY(kBoxColumn, kRuleRow);
  console.Print(kRuleLine);

  for (size_t value = 0; value < soundconfig::kSoundCards.size(); ++value) {
    console.GoToXY(kBoxColumn, kFirstCardRow + static_cast<int>(value));
    PrintCardRow(console, *soundconfig::FindSoundCard(static_cast<uint16_t>(value)));
  }

  console.GoToXY(kBoxColumn, kBottomRow);
  console.Print(kBottomLine);

  console.GoToXY(kBoxColumn, kPromptRow);
  console.Print(kPrompt);

  // Every key but 1 to 4 is ignored without any sign.
  uint8_t index = 0;
  for (;;) {
    std::optional<uint8_t> key = console.ReadKey();
    if (!key) return false;
    index = static_cast<uint8_t>(*key - kFirstKey);
    if (*key >= kFirstKey && index < soundconfig::kSoundCards.size()) break;
  }

  console.SetTextColour(console::kLightCyan);
  console.Print(soundconfig::FindSoundCard(index)->menu_echo);
  state.SoundDevice = index;
  return true;
}

int RunSoundcfg(std::span<const std::string_view> arguments, console::Console& console,
                const std::filesystem::path& directory, const Output& output) {
  SelectionState state;
  soundconfig::FileWriter writer(directory);
  if (!arguments.empty()) {
    std::string_view argument = arguments.front();
    if (std::optional<int> answered = AnswerOption(argument, output.out)) return *answered;
    // The file is made before the argument is looked at.
    if (!writer.Create()) return ReportFailure(output, writer.failure());
    bool known = ChooseFromArgument(state, argument);
    if (!writer.Finish(state.SoundDevice)) return ReportFailure(output, writer.failure());
    if (!known && output.notices != nullptr) {
      *output.notices << kProgramName << ": '" << printable::Escape(argument) << "' is not a sound card; "
                      << soundconfig::kFileName
                      << " now says: " << soundconfig::FindSoundCard(state.SoundDevice)->hardware << "\n"
                      << std::flush;
    }
    return kExitDone;
  }

  // An existing file, whatever it holds, is left as it is.
  std::error_code close_error;
  if (std::optional<bool> closed = soundconfig::OpenAndCloseExisting(directory, &close_error)) {
    if (*closed) return kExitDone;
    return ReportFailure(output, {soundconfig::WriteStep::kClose, close_error});
  }
  // The file is made before the menu is shown. One that cannot be made is
  // reported once the menu is answered, below it (the menu clears the
  // screen, and would draw over a line said before it); the run ends with 255.
  bool created = writer.Create();
  if (!ShowSoundMenu(console, state)) {
    // Nothing stays behind; a signal that broke the wait off ends the
    // program in Restore, with the terminal whole.
    writer.Abandon();
    console.Restore();
    Say(output.errors, std::string(kProgramName) + ": the input ended before a card was chosen; " +
                           soundconfig::kFileName + " was not written");
    return kExitBrokenOff;
  }
  // The echo of the choice shows before the line that it was not saved.
  if (!created || !writer.Finish(state.SoundDevice)) {
    return ReportAfterTheMenu(console, output, state, writer.failure());
  }
  return kExitDone;
}

}  // namespace soundcfg
