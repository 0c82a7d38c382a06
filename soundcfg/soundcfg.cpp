#include "soundcfg/soundcfg.h"

#include <array>

#include "shared/soundconfig/soundconfig.h"

namespace soundcfg {
namespace {

struct Keyword {
  std::string_view word;
  uint16_t device;
};

// Compared in this order; the first match counts.
constexpr std::array<Keyword, 4> kKeywords = {{
    {"roland", soundconfig::kRoland},
    {"adlib", soundconfig::kAdLib},
    {"pc", soundconfig::kPcSpeaker},
    {"nosound", soundconfig::kNoSound},
}};

// The box: 34 columns wide at columns 23 to 56, rows 5 to 12, the prompt on
// row 14. Texts are CP437: a double frame with single inner lines.
constexpr int kBoxColumn = 23;
constexpr int kTopRow = 5;
constexpr int kTitleRow = 6;
constexpr int kRuleRow = 7;
constexpr int kBottomRow = 12;
constexpr int kPromptRow = 14;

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

struct MenuOption {
  int row;
  std::string_view number_cell;
  std::string_view label;
  std::string_view right_border;
  std::string_view echo;
};

// Number cells "║  1  │  ", right borders "      ║\r\n"; keys 1 to 4 in order.
constexpr std::array<MenuOption, 4> kMenuOptions = {{
    {8, "\xBA  1  \xB3  ", "Keine Soundeffekte", "      \xBA\r\n", "KEINE SOUNDEFFEKTE\r\n"},
    {9, "\xBA  2  \xB3  ", "Adlib-Soundkarte", "        \xBA\r\n", "ADLIB\r\n"},
    {10, "\xBA  3  \xB3  ", "Roland-Soundkarte", "       \xBA\r\n", "ROLAND\r\n"},
    {11, "\xBA  4  \xB3  ", "PC-Soundkarte", "           \xBA\r\n", "PC\r\n"},
}};
constexpr uint8_t kFirstKey = '1';

uint8_t FoldLetter(char c) {
  uint8_t byte = static_cast<uint8_t>(c);
  return (byte >= 'a' && byte <= 'z') ? static_cast<uint8_t>(byte - 'a' + 'A') : byte;
}

}  // namespace

bool MatchesKeyword(std::string_view argument, std::string_view keyword) {
  if (argument.size() != keyword.size()) return false;
  for (size_t i = 0; i < argument.size(); ++i) {
    if (FoldLetter(argument[i]) != FoldLetter(keyword[i])) return false;
  }
  return true;
}

void ChooseFromArgument(SelectionState& state, std::string_view argument) {
  for (const Keyword& keyword : kKeywords) {
    if (MatchesKeyword(argument, keyword.word)) {
      state.SoundDevice = keyword.device;
      return;
    }
  }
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

  for (const MenuOption& option : kMenuOptions) {
    console.GoToXY(kBoxColumn, option.row);
    console.Print(option.number_cell);
    console.Print(option.label);
    console.Print(option.right_border);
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
    if (*key >= kFirstKey && index < kMenuOptions.size()) break;
  }

  console.SetTextColour(console::kLightCyan);
  console.Print(kMenuOptions[index].echo);
  state.SoundDevice = index;
  return true;
}

int RunSoundcfg(std::span<const std::string_view> arguments, console::Console& console,
                const std::filesystem::path& directory) {
  SelectionState state;
  if (!arguments.empty()) {
    ChooseFromArgument(state, arguments.front());
  } else {
    // An existing file, whatever it holds, is left as it is.
    if (std::optional<bool> closed = soundconfig::OpenAndCloseExisting(directory)) {
      return *closed ? kExitDone : kExitFileFailed;
    }
    if (!ShowSoundMenu(console, state)) return kExitBrokenOff;
  }
  return soundconfig::WriteFile(directory, state.SoundDevice) ? kExitDone : kExitFileFailed;
}

}  // namespace soundcfg
