# Script mode: turns INPUT into a C++ source defining NAMESPACE::SYMBOL as a
# span over the file's bytes.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n  " bytes "${bytes}")
if(size EQUAL 0)
  set(bytes "0")
  set(array_size 1)
else()
  set(array_size ${size})
endif()
file(WRITE ${OUTPUT}
"// Generated from ${INPUT}; do not edit.
#include <cstddef>
#include <cstdint>
#include <span>

namespace ${NAMESPACE} {
namespace {
const uint8_t kBytes[${array_size}] = {
  ${bytes}
};
}  // namespace
std::span<const uint8_t> ${SYMBOL}() { return {kBytes, ${size}}; }
}  // namespace ${NAMESPACE}
")
