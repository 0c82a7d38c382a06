cmake_minimum_required(VERSION 3.25)
# cmake -DROOT=... -P check_includes.cmake: fails on an #include "ROOM/..."
# that a room may not make. Each entry: a room, then the rooms it may include.
set(rules
  "shared:shared"
  "console:console,shared"
  "pc:pc,shared"
  "intro:intro,pc,shared"
  "soundcfg:soundcfg,console,shared"
  "host:host,pc,shared"
  "tools:tools,drivers,intro,pc,host,shared"
  "bench:bench,tools,app,intro,pc,host,shared")
set(failures "")
foreach(rule IN LISTS rules)
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 room)
  list(GET parts 1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  file(GLOB_RECURSE sources ${ROOT}/${room}/*.h ${ROOT}/${room}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^#include \"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" included "${line}")
      if(NOT included IN_LIST allowed)
        file(RELATIVE_PATH name ${ROOT} ${source})
        list(JOIN allowed ", " rooms)
        string(APPEND failures "${name}: ${line} (${room}/ may include ${rooms})\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "includes across rooms:\n${failures}")
endif()
