// intro: reads the command line and the environment, and plays the show on
// the host they pick.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/options.h"
#include "app/session.h"
#include "app/window.h"
#include "shared/printable/printable.h"
#include "shared/standard_descriptors/standard_descriptors.h"

int main(int argc, char** argv) {
  // A closed standard error must not make a capture or the frame log descriptor 2.
  if (!standard_descriptors::OpenWhereClosed()) return 1;
  std::string error;
  auto environment = [](const char* name) -> const char* { return std::getenv(name); };
  std::optional<intro::Options> options = intro::ParseOptions(argc, argv, environment, error);
  if (!options) {
    std::fprintf(stderr, "%s\n", printable::Escape(error).c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(intro::Usage().c_str(), stdout);
    return 0;
  }
  if (options->version) {
    std::printf("intro %s\n", INTRO_VERSION);
    return 0;
  }
#ifdef INTRO_HAVE_WEB
  // In the page --headless is the page host's virtual time.
  return intro::RunWeb(*options);
#endif
  if (options->headless) return intro::RunHeadless(*options);
  return intro::RunInWindow(*options);
}
