# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<name> -DFUNCTION=<name> -P EmbedText.cmake
# Writes a C++ source whose function NAMESPACE::FUNCTION() returns the input file's bytes as a
# std::string, so that a program carries a file without any resource system.
file(READ "${INPUT}" content HEX)
string(LENGTH "${content}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" content "${content}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," content "${content}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from ${name} by cmake/EmbedText.cmake; do not edit.
#include <string>

namespace {
const unsigned char kBytes[${size} + 1] = {
${content}0};
} // namespace

namespace ${NAMESPACE} {

const std::string& ${FUNCTION}()
{
    static const std::string text(reinterpret_cast<const char*>(kBytes), ${size});
    return text;
}

} // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
