# Writes a C++ source that holds the bytes of one file as a char array and a
# function returning them as a std::string_view. Run as a script:
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DFUNCTION=vorlen::name -DHEADER=dir/name.h -P EmbedFile.cmake
# The output is replaced only when its content changes, so an unchanged
# document does not recompile anything.

foreach(var INPUT OUTPUT FUNCTION HEADER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedFile.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
# Sixteen bytes a line: "0x41, 0x42, ..." (CMake's regular expressions
# have no counted repetition, so the line pattern is spelled out).
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f], " 16 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${bytes}")

string(REGEX MATCH "^(.*)::([^:]+)$" _ "${FUNCTION}")
set(namespace "${CMAKE_MATCH_1}")
set(name "${CMAKE_MATCH_2}")

file(TO_CMAKE_PATH "${INPUT}" input_name)
set(content "// Generated from ${input_name}; do not edit.
#include \"${HEADER}\"

namespace ${namespace} {
namespace {
// A trailing zero keeps the array non-empty for an empty file.
constexpr unsigned char kBytes[] = {
    ${bytes}0x00};
}  // namespace

std::string_view ${name}() { return std::string_view(reinterpret_cast<const char*>(kBytes), ${byte_count}); }

}  // namespace ${namespace}
")

file(WRITE "${OUTPUT}.tmp" "${content}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
