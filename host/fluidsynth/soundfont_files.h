// The SoundFont files a user names, in the order they are tried: the
// --soundfont option, then each file of SDL_SOUNDFONTS (names separated by
// semicolons, as SDL's mixer takes them). Shared by the native FluidSynth
// and the page's.
#pragma once

#include <string>
#include <string_view>

namespace host {

bool IsRegularFile(const std::string& path);
// The first of them that is a regular file; empty when none is.
std::string FirstNamedSoundFont(const std::string& preferred, std::string_view list);

}  // namespace host
