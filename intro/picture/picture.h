// The show's pictures: one IFF "FORM" file read whole into LoadBuffer and
// decoded into BackBuffer's pixels and PicturePalette.
#pragma once

#include <cstdint>
#include <string_view>

#include "intro/picture/iff.h"

namespace intro {

struct Program;

struct PictureState {
  // Bytes of the current picture file in LoadBuffer, as LoadFile counted them.
  uint16_t PictureBytes = 0;
};

// Reads the named file whole into LoadBuffer; a missing file ends the program.
void LoadPicture(Program& p, std::string_view name);
// Walks the chunks of LoadBuffer up to PictureBytes into BackBuffer's pixels
// and PicturePalette. A file that does not start with "FORM" changes nothing.
void DecodePicture(Program& p);

}  // namespace intro
