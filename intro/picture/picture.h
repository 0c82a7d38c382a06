// The IFF picture reader.
#pragma once

#include <string_view>

namespace intro {

struct Program;

struct PictureState {};

void LoadPicture(Program& p, std::string_view name);
void DecodePicture(Program& p);

}  // namespace intro
