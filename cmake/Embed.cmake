# Helpers to assemble 8086 code with nasm and to embed binary files in C++.

find_program(NASM_EXECUTABLE nasm REQUIRED)

# driver_layout.inc: the driver segment's layout and our tune format as nasm
# constants, written by tools/nasm_constants from their C++ headers (target
# nasm_constants_inc). Every nasm program may include it.
set(INTRO_NASM_CONSTANTS_DIR ${CMAKE_BINARY_DIR}/tools/nasm_constants)
set(INTRO_NASM_CONSTANTS ${INTRO_NASM_CONSTANTS_DIR}/driver_layout.inc)

# nasm_binary(OUTPUT out.bin SOURCE file.asm [INCLUDES dir...])
# Assembles a flat binary; the output is a build-time file other rules depend on.
function(nasm_binary)
  cmake_parse_arguments(ARG "" "OUTPUT;SOURCE" "INCLUDES" ${ARGN})
  set(include_flags)
  foreach(dir IN LISTS ARG_INCLUDES)
    list(APPEND include_flags -I${dir}/)
  endforeach()
  get_filename_component(source_dir ${ARG_SOURCE} DIRECTORY)
  # nasm writes the files the source includes into a depfile, so that a
  # change to an included file assembles the program again. The depfile
  # stays in the build folder, also when the output goes into the game.
  get_filename_component(output_name ${ARG_OUTPUT} NAME)
  set(depfile ${CMAKE_CURRENT_BINARY_DIR}/${output_name}.d)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${NASM_EXECUTABLE} -f bin -I${source_dir}/ -I${INTRO_NASM_CONSTANTS_DIR}/ ${include_flags}
            -MD ${depfile} -o ${ARG_OUTPUT} ${ARG_SOURCE}
    DEPENDS ${ARG_SOURCE} ${INTRO_NASM_CONSTANTS} nasm_constants_inc
    DEPFILE ${depfile}
    COMMENT "Assembling ${ARG_SOURCE}"
    VERBATIM)
endfunction()

# embed_binary(OUTPUT out.cpp INPUT file.bin NAMESPACE ns SYMBOL name)
# Writes a C++ source that defines `const std::array<uint8_t, N> ns::name`.
# Declare it in a header as `extern const std::array<uint8_t, N> name;` or
# through `std::span<const uint8_t>` with the generated `name_span()` helper.
function(embed_binary)
  cmake_parse_arguments(ARG "" "OUTPUT;INPUT;NAMESPACE;SYMBOL" "" ${ARGN})
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ARG_INPUT} -DOUTPUT=${ARG_OUTPUT}
            -DNAMESPACE=${ARG_NAMESPACE} -DSYMBOL=${ARG_SYMBOL}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${ARG_INPUT} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    COMMENT "Embedding ${ARG_INPUT}"
    VERBATIM)
endfunction()
