#include "intro/picture/picture.h"

namespace intro {

void LoadPicture(Program&, std::string_view) {}
void DecodePicture(Program&) {}

}  // namespace intro
