# The web page's build (emcmake, run by scripts/web): the show's core, the
# page host and the page, into INTRO_WEB_PAGE. The demo game, the headline
# bank and the nasm include of the driver layout come from the native build
# in INTRO_NATIVE_BUILD, whose tools made them.
set(INTRO_NATIVE_BUILD "" CACHE PATH "The native build that made the demo game and the headline bank")
set(INTRO_WEB_PAGE ${CMAKE_BINARY_DIR}/page CACHE PATH "Where the page's files go")
if(NOT EXISTS ${INTRO_NATIVE_BUILD}/game/SOUND.CON OR NOT EXISTS ${INTRO_NATIVE_BUILD}/intro/text/HEADLINES.BIN)
  message(FATAL_ERROR "INTRO_NATIVE_BUILD has no demo game or headline bank: run scripts/web, which builds them")
endif()
set(INTRO_GAME_DIR ${INTRO_NATIVE_BUILD}/game)
set(INTRO_NASM_CONSTANTS_DIR ${INTRO_NATIVE_BUILD}/tools/nasm_constants)
set(INTRO_NASM_CONSTANTS ${INTRO_NASM_CONSTANTS_DIR}/driver_layout.inc)
add_custom_target(nasm_constants_inc)
# No window: the page is the live host.
set(INTRO_WINDOW OFF)

# The program ends through C++ exceptions (DOS terminate): they must be caught.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
include(cmake/WebLibraries.cmake)
# Everything in shared/ is the programs' plain C++ common code.
file(GLOB shared_folders LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/shared/*)
list(SORT shared_folders)
foreach(folder IN LISTS shared_folders)
  if(EXISTS ${folder}/CMakeLists.txt)
    add_subdirectory(${folder})
  endif()
endforeach()
add_subdirectory(pc)
add_subdirectory(host/process)
add_subdirectory(host/common)
add_subdirectory(host/capture)
add_subdirectory(host/headless)
add_subdirectory(host/live)
add_subdirectory(host/web)
add_subdirectory(intro)
add_subdirectory(app)
intro_web_page(intro intro_record)
