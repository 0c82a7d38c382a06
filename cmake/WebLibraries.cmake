# The C libraries of the web page, compiled with emcc from the Debian source
# packages that scripts/web-libs unpacked into INTRO_WEB_SOURCES: libx86emu,
# AdPlug's four OPL2 emulator files (they need nothing else of AdPlug),
# zlib for CRC-32 and giflib's encoder for the GIF capture. Each gets the
# target name its native counterpart has in the project's CMake, so that pc/
# and host/ link them alike.
set(INTRO_WEB_SOURCES "" CACHE PATH "The unpacked Debian sources of the page's C libraries (scripts/web-libs)")
foreach(package libx86emu adplug zlib giflib)
  if(NOT EXISTS ${INTRO_WEB_SOURCES}/${package}.unpacked)
    message(FATAL_ERROR "INTRO_WEB_SOURCES has no ${package}: run scripts/web, which fetches them")
  endif()
endforeach()

# The emulator's port access reaches the real ports only with I/O privilege,
# which the port never grants; on the web those calls answer as an empty bus.
set(x86emu_dir ${INTRO_WEB_SOURCES}/libx86emu)
add_library(web_x86emu STATIC ${x86emu_dir}/api.c ${x86emu_dir}/decode.c ${x86emu_dir}/mem.c ${x86emu_dir}/ops.c
                              ${x86emu_dir}/ops2.c ${x86emu_dir}/prim_ops.c)
target_include_directories(web_x86emu SYSTEM PUBLIC ${x86emu_dir}/include)
target_compile_options(web_x86emu PRIVATE -O2 -fvisibility=hidden -w)
set_source_files_properties(${x86emu_dir}/mem.c PROPERTIES COMPILE_OPTIONS
                            "-include;${PROJECT_SOURCE_DIR}/host/web/libs/no_port_io.h")

# AdPlug's headers are included as <adplug/...>, as Debian installs them.
set(adplug_dir ${INTRO_WEB_SOURCES}/adplug/src)
set(adplug_include ${CMAKE_BINARY_DIR}/web-include)
file(MAKE_DIRECTORY ${adplug_include})
file(CREATE_LINK ${adplug_dir} ${adplug_include}/adplug SYMBOLIC)
add_library(web_adplug_opl STATIC ${adplug_dir}/emuopl.cpp ${adplug_dir}/fmopl.c ${adplug_dir}/nemuopl.cpp
                                  ${adplug_dir}/nukedopl.c)
target_include_directories(web_adplug_opl SYSTEM PUBLIC ${adplug_include})
target_compile_options(web_adplug_opl PRIVATE -O2 -w)

set(zlib_dir ${INTRO_WEB_SOURCES}/zlib)
add_library(web_zlib STATIC ${zlib_dir}/adler32.c ${zlib_dir}/crc32.c ${zlib_dir}/zutil.c)
target_include_directories(web_zlib PUBLIC ${zlib_dir})
target_compile_options(web_zlib PRIVATE -O2 -w)
add_library(ZLIB::ZLIB ALIAS web_zlib)

set(giflib_dir ${INTRO_WEB_SOURCES}/giflib)
add_library(web_gif STATIC ${giflib_dir}/egif_lib.c ${giflib_dir}/gif_err.c ${giflib_dir}/gif_hash.c
                           ${giflib_dir}/gifalloc.c ${giflib_dir}/openbsd-reallocarray.c)
target_include_directories(web_gif SYSTEM PUBLIC ${giflib_dir})
target_compile_options(web_gif PRIVATE -O2 -w)
add_library(GIF::GIF ALIAS web_gif)

# The page ships the licences of what it links, and where the sources come from.
set(licences ${INTRO_WEB_PAGE}/licences)
file(MAKE_DIRECTORY ${licences})
# SOURCES.txt: what scripts/web-libs wrote, and what host/web adds.
file(READ ${INTRO_WEB_SOURCES}/../SOURCES.txt INTRO_WEB_SOURCES_TEXT)
foreach(pair "${PROJECT_SOURCE_DIR}/LICENSE:intro-LICENSE.txt"
             "${x86emu_dir}/LICENSE:libx86emu-LICENSE.txt" "${INTRO_WEB_SOURCES}/adplug/COPYING:adplug-COPYING.txt"
             "${INTRO_WEB_SOURCES}/adplug/debian/copyright:adplug-copyright.txt"
             "${zlib_dir}/LICENSE:zlib-LICENSE.txt" "${giflib_dir}/COPYING:giflib-COPYING.txt")
  string(REGEX MATCH "^(.*):([^:]*)$" ignored "${pair}")
  if(EXISTS ${CMAKE_MATCH_1})
    configure_file(${CMAKE_MATCH_1} ${licences}/${CMAKE_MATCH_2} COPYONLY)
  endif()
endforeach()
