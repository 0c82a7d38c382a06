# The sound card table, read from shared/soundconfig/sound_cards.h so that
# the build follows it. For the cards that play music (a row with a driver
# image), in table order, sets
#   INTRO_MUSIC_CARDS                 their keywords
#   INTRO_CARD_<keyword>_<FIELD>      DEVICE, DRIVER_SOURCE, DRIVER_IMAGE and
#                                     TUNE (as paths below the game directory)
#                                     and TUNE_COMPILER
# and writes what it read to ${CMAKE_BINARY_DIR}/sound_cards.txt, one card a
# line, which a test compares with the table as the programs see it.
set(table_file ${PROJECT_SOURCE_DIR}/shared/soundconfig/sound_cards.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table_file})
file(READ ${table_file} table)
string(REGEX MATCHALL "SoundCard{[^}]*}" rows "${table}")
if(NOT rows)
  message(FATAL_ERROR "no rows of the sound card table found in ${table_file}")
endif()

# The text of `field` in `row` (".field = "text""), a C++ string's escaped
# backslashes made single.
function(card_field row field out)
  if(NOT row MATCHES "\\.${field} = \"([^\"]*)\"")
    message(FATAL_ERROR "a row of ${table_file} names no ${field}: ${row}")
  endif()
  string(REPLACE "\\\\" "\\" text "${CMAKE_MATCH_1}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(INTRO_MUSIC_CARDS)
set(read_text "")
foreach(row IN LISTS rows)
  card_field("${row}" keyword keyword)
  card_field("${row}" driver_image image)
  if(image STREQUAL "")
    continue()
  endif()
  list(APPEND INTRO_MUSIC_CARDS ${keyword})
  card_field("${row}" tune tune)
  card_field("${row}" device device)
  card_field("${row}" driver_source source)
  card_field("${row}" tune_compiler compiler)
  # DOS names below the game directory: GRAPHICS\ADLIB.BIN is GRAPHICS/ADLIB.BIN.
  string(REPLACE "\\" "/" image_path "${image}")
  string(REPLACE "\\" "/" tune_path "${tune}")
  set(INTRO_CARD_${keyword}_DEVICE ${device})
  set(INTRO_CARD_${keyword}_DRIVER_SOURCE ${source})
  set(INTRO_CARD_${keyword}_DRIVER_IMAGE ${image_path})
  set(INTRO_CARD_${keyword}_TUNE ${tune_path})
  set(INTRO_CARD_${keyword}_TUNE_COMPILER ${compiler})
  string(APPEND read_text "${keyword} ${device} ${source} ${image} ${tune} ${compiler}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/sound_cards.txt CONTENT "${read_text}")
