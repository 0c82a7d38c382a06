#include "tests/subtitles/show_generator.h"

#include <algorithm>

#include "tests/subtitles/ticker_model.h"

namespace showmodel {
namespace {

// SplitMix64: the same numbers on every machine and library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  int Between(int low, int high) { return low + Below(high - low + 1); }
  bool Chance(int percent) { return Below(100) < percent; }

 private:
  uint64_t state_;
};

constexpr size_t kFontLimit = 4000;
// The picture file of each scene, in playing order.
constexpr std::array<int, 8> kScenePictures = {1, 5, 3, 4, 2, 8, 6, 7};

void Put16(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// A font file of `count` glyphs, small enough for the program's 4000 bytes.
std::vector<uint8_t> MakeFont(Random& random) {
  for (;;) {
    int count = random.Chance(80) ? 160 : random.Between(95, 159);
    std::vector<uint8_t> file;
    Put16(file, count);
    file.insert(file.end(), 4 * static_cast<size_t>(count), static_cast<uint8_t>(random.Below(256)));
    for (int glyph = 0; glyph < count; ++glyph) {
      int width = random.Chance(90) ? random.Between(1, 9) : random.Between(10, 16);
      int height = random.Chance(90) ? random.Between(1, 9) : random.Between(10, 13);
      bool blank = random.Chance(3);
      int density = random.Between(25, 75);
      // Some glyphs leave their top or bottom rows empty, as letters do.
      int top = random.Chance(30) ? random.Below(height) : 0;
      int bottom = random.Chance(20) ? random.Between(top, height - 1) : height - 1;
      Put16(file, width - 1);
      Put16(file, height);
      size_t stored = ((static_cast<size_t>(width) + 7) / 8 + 1) / 2 * 2;
      for (int row = 0; row < height; ++row) {
        std::vector<uint8_t> bytes(stored, 0);
        for (int column = 0; column < width; ++column) {
          if (!blank && row >= top && row <= bottom && random.Below(100) < density) {
            bytes[static_cast<size_t>(column / 8)] |= static_cast<uint8_t>(0x80 >> (column % 8));
          }
        }
        file.insert(file.end(), bytes.begin(), bytes.end());
      }
    }
    if (file.size() <= kFontLimit) return file;
  }
}

// Letters as the bank holds them (code page 437), the accented ones with
// and without a glyph of their own and a case counterpart, and signs that
// subtitle files must escape.
constexpr uint8_t kLetters[] = {
    'a', 'b',  'c',  'd',  'e',  'f',  'g',  'h',  'i',  'k',  'l',  'm',  'n',  'o',  'p',  'r',
    's', 't',  'u',  'w',  'z',  'A',  'B',  'D',  'G',  'K',  'M',  'S',  'W',  'Z',  '0',  '1',
    '7', 0x84, 0x94, 0x81, 0x99, 0xE1, 0x82, 0x85, 0x86, 0x87, 0x8E, 0x9A, 0xA4, 0xB6, 0xF0, 0x7F,
};
constexpr uint8_t kSigns[] = {',', ':', '!', '?', '\'', '(', ')', '<', '>', '&', '"', '{', '/'};

void AddWord(Random& random, std::vector<uint8_t>& text) {
  int length = random.Chance(6) ? random.Between(25, 30) : random.Between(1, 10);
  int soft_hyphens = random.Chance(20) ? random.Between(1, 2) : 0;
  for (int i = 0; i < length; ++i) {
    if (i > 0 && soft_hyphens > 0 && random.Chance(25)) {
      text.push_back('~');
      --soft_hyphens;
    }
    if (i > 0 && random.Chance(4)) {
      text.push_back('-');
      continue;
    }
    text.push_back(kLetters[random.Below(sizeof kLetters)]);
  }
  if (random.Chance(8)) text.push_back(kSigns[random.Below(sizeof kSigns)]);
}

// A code with its operand where it takes one.
void AddCode(Random& random, std::vector<uint8_t>& text) {
  static constexpr uint8_t kCodes[] = {1, 1, 7, 7, 8, 2, 3, 4, 9, 13, 13, 5, 6, 10, 11, 12, 14, 20, 31};
  uint8_t code = kCodes[random.Below(sizeof kCodes)];
  text.push_back(code);
  if (code == 1 || code == 7) text.push_back(static_cast<uint8_t>(random.Chance(10) ? 0 : random.Between(1, 255)));
}

std::vector<uint8_t> MakeText(Random& random) {
  std::vector<uint8_t> text;
  if (random.Chance(4)) return text;
  if (random.Chance(10)) text.push_back(10);
  int words = random.Between(1, 14);
  for (int word = 0; word < words; ++word) {
    if (random.Chance(12)) AddCode(random, text);
    AddWord(random, text);
    if (random.Chance(18)) {
      text.push_back('.');
      if (random.Chance(40)) AddWord(random, text);
    }
    if (word + 1 < words) {
      text.push_back(' ');
      if (random.Chance(5)) text.push_back(' ');
    }
  }
  if (random.Chance(70)) text.push_back('.');
  if (random.Chance(10)) text.push_back(random.Chance(50) ? ' ' : 13);
  // A code that takes an operand never stands last: its operand would be the terminator.
  while (!text.empty() && (text.back() == 1 || text.back() == 7)) text.pop_back();
  return text;
}

// Whether every word, with its codes' operands and the byte that ends it,
// fits the layout's 40-byte word buffer (longer words are left to the
// implementation).
bool WordsFit(const std::vector<uint8_t>& text) {
  size_t length = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    uint8_t c = text[at];
    ++length;
    if (c == 1 || c == 7) {
      ++at;
      ++length;
    }
    if (c == ' ' || c == 13 || c == 5 || c == 6 || c == '-') length = 0;
    if (length + 1 > 40) return false;
  }
  return true;
}

}  // namespace

std::string GeneratedShow::KeysArgument() const {
  std::string list;
  for (uint32_t frame : keys) {
    if (!list.empty()) list += ',';
    list += std::to_string(frame);
  }
  return list;
}

int GeneratedShow::MissingPicture() const { return missing_scene < 0 ? 0 : kScenePictures[missing_scene]; }

GeneratedShow GenerateShow(uint64_t seed) {
  Random random(seed);
  GeneratedShow show;
  show.seed = seed;
  show.font = MakeFont(random);
  Font font = Font::Parse(show.font);

  // The 27 shown texts and a few that are never shown, stored in an order
  // of their own; each headline kept short enough that its rows and gap
  // stay within the ticker's ring.
  int unshown = random.Between(0, 8);
  std::vector<int> slots(27 + static_cast<size_t>(unshown));
  for (size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<int>(i);
  for (size_t i = slots.size(); i > 1; --i)
    std::swap(slots[i - 1], slots[static_cast<size_t>(random.Below(static_cast<int>(i)))]);
  size_t at = 54;
  for (int slot : slots) {
    // A bank that fills up takes empty texts.
    std::vector<uint8_t> text;
    for (int attempt = 0; attempt < 20; ++attempt) {
      text = MakeText(random);
      if (at + text.size() + 1 <= kBankBytes - 2 && WordsFit(text) && DrawHeadline(font, text).rows_down <= 180) break;
      text.clear();
    }
    if (slot < 27) {
      show.bank[2 * static_cast<size_t>(slot)] = static_cast<uint8_t>(at);
      show.bank[2 * static_cast<size_t>(slot) + 1] = static_cast<uint8_t>(at >> 8);
    }
    std::copy(text.begin(), text.end(), show.bank.begin() + static_cast<std::ptrdiff_t>(at));
    at += text.size() + 1;
  }

  int keys = random.Chance(25) ? 0 : random.Between(1, 6);
  for (int i = 0; i < keys; ++i) show.keys.push_back(static_cast<uint32_t>(random.Between(0, 3000)));
  if (!show.keys.empty() && random.Chance(20)) show.keys.push_back(show.keys.front());
  std::sort(show.keys.begin(), show.keys.end());
  if (random.Chance(20)) show.missing_scene = random.Between(1, 7);
  return show;
}

}  // namespace showmodel
