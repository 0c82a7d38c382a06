#include "intro/text/text.h"

#include "intro/frame/program.h"

namespace intro {

void PrepareFont(Program& p) {
  LoadFile(p, kFontFileName, p.FontImage);
  ConvertFont(p);
  BuildGlyphTable(p);
}

void ConvertFont(Program&) {}
void BuildGlyphTable(Program&) {}

}  // namespace intro
