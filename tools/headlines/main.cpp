// headlines: compiles the readable headline source into the game's 3632-byte
// headline bank, and shows a bank as readable source again.
#include <cstdio>
#include <string>

#include "tools/common/file_bytes.h"
#include "tools/headlines/headline_source.h"

namespace {

constexpr const char* kUsage =
    "usage: headlines compile SOURCE BANK   the UTF-8 source into a 3632-byte bank\n"
    "       headlines show BANK             a bank as source on standard output\n";

// Nothing is written until the whole bank has been built, so an error in the source leaves an old
// bank file as it was. Returns 0, or 1 after a message.
int Compile(const char* source_path, const char* bank_path) {
  std::string source;
  if (!tools::ReadFileBytes(source_path, source)) {
    std::fprintf(stderr, "headlines: cannot read '%s'\n", source_path);
    return 1;
  }
  std::string error;
  auto texts = headlines::ParseSource(source, error);
  auto bank = texts ? headlines::BuildBank(*texts, error) : std::nullopt;
  if (!bank) {
    std::fprintf(stderr, "headlines: %s: %s\n", source_path, error.c_str());
    return 1;
  }
  if (!tools::WriteFileBytes(bank_path, *bank)) {
    std::fprintf(stderr, "headlines: cannot write '%s'\n", bank_path);
    return 1;
  }
  return 0;
}

// The source goes to standard output and the messages to standard error, so redirected output
// holds nothing but the source.
int Show(const char* bank_path) {
  std::string bytes;
  if (!tools::ReadFileBytes(bank_path, bytes)) {
    std::fprintf(stderr, "headlines: cannot read '%s'\n", bank_path);
    return 1;
  }
  // The size is tested here because ReadBank takes a span of any length and would read a shorter
  // or longer file without complaint.
  if (bytes.size() != headlines::kBankBytes) {
    std::fprintf(stderr, "headlines: '%s' has %zu bytes, a bank has %zu\n", bank_path, bytes.size(),
                 headlines::kBankBytes);
    return 1;
  }
  std::vector<std::string> warnings;
  auto texts = headlines::ReadBank(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), warnings);
  std::fputs(headlines::WriteSource(texts).c_str(), stdout);
  for (const std::string& warning : warnings) std::fprintf(stderr, "headlines: %s\n", warning.c_str());
  // Warnings do not hold back the source, but they make the status 1, so a script can tell that
  // some places were lost.
  return warnings.empty() ? 0 : 1;
}

}  // namespace

// Status 2 marks a wrong command line, apart from the 1 of a failed run; --help asks for the usage
// and so gets 0.
int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "compile" && argc == 4) return Compile(argv[2], argv[3]);
  if (command == "show" && argc == 3) return Show(argv[2]);
  std::fputs(kUsage, command == "--help" ? stdout : stderr);
  return command == "--help" ? 0 : 2;
}
