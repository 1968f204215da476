# Writes a C++ source that holds the bytes of one file as a string_view.
# Run at build time: cmake -DINPUT=<file> -DOUTPUT=<.cc> -DNAMESPACE=<ns> -DSYMBOL=<name> -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
# Each byte as a char constant, so that any byte (a quote, a backslash, a NUL,
# invalid UTF-8) passes unchanged.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}"
"// Generated from ${INPUT}; edit that file instead.
#include <string_view>

namespace ${NAMESPACE} {
namespace {
// One byte more than the text, so that an empty file still makes an array.
constexpr char kBytes[] = {
  ${bytes}'\\0'};
}  // namespace
extern const std::string_view ${SYMBOL};
constexpr std::string_view ${SYMBOL}{kBytes, ${size}};
}  // namespace ${NAMESPACE}
")


