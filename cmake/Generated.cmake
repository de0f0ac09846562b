# Sources generated at build time and compiled into the launcher layer. Each
# entry appends its output to VORLEN_GENERATED_LAUNCHER_SOURCES; generated
# headers go in ${CMAKE_BINARY_DIR}/generated.

set(VORLEN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${VORLEN_GENERATED_DIR})
set(VORLEN_GENERATED_LAUNCHER_SOURCES "")

# Compiles the bytes of INPUT into OUTPUT (under the generated folder) as the
# body of FUNCTION (qualified name, returning std::string_view), declared in
# HEADER. Re-run whenever INPUT changes.
function(vorlen_embed_file)
  cmake_parse_arguments(ARG "" "INPUT;OUTPUT;FUNCTION;HEADER" "" ${ARGN})
  set(output ${VORLEN_GENERATED_DIR}/${ARG_OUTPUT})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ARG_INPUT} -DOUTPUT=${output}
            -DFUNCTION=${ARG_FUNCTION} -DHEADER=${ARG_HEADER}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${ARG_INPUT} ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    COMMENT "Embedding ${ARG_INPUT}"
    VERBATIM)
  set(VORLEN_GENERATED_LAUNCHER_SOURCES ${VORLEN_GENERATED_LAUNCHER_SOURCES} ${output} PARENT_SCOPE)
endfunction()

# The launcher configuration document. A build for another release server
# (the demo, a real release) names its own document of the same form.
set(VORLEN_LAUNCHER_CONFIG "${CMAKE_SOURCE_DIR}/config/launcher.json"
    CACHE FILEPATH "Launcher configuration document compiled into the program")
vorlen_embed_file(
  INPUT ${VORLEN_LAUNCHER_CONFIG}
  OUTPUT builtin_config.cpp
  FUNCTION vorlen::builtin_launcher_config
  HEADER launcher/builtin_config.h)
# Where the embedded document came from, for the test that compares the two.
file(CONFIGURE OUTPUT ${VORLEN_GENERATED_DIR}/builtin_config_source.h
     CONTENT "#pragma once\n#define VORLEN_BUILTIN_CONFIG_SOURCE \"@VORLEN_LAUNCHER_CONFIG@\"\n"
     @ONLY)
