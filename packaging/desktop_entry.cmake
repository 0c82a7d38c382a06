# Run by the install: writes the desktop entry for the prefix it installs
# to, starting the installed intro by its full path (a prefix's programs
# folder need not be on the desktop's PATH) with --game naming the installed
# demo game. Reads INTRO_DESKTOP_IN, INTRO_DESKTOP and INTRO_APP_ID (set by
# packaging/CMakeLists.txt) and INTRO_GAMES_DIR (the install's first step).

# One argument of Exec: as it is where it needs no quotes, else in double
# quotes with a backslash before each of " ` $ \, and every backslash of the
# result written twice, since the file's own strings take \\ for one. A %
# is written %% in either case.
function(intro_exec_argument text out)
  if(text MATCHES "^[A-Za-z0-9/._+,:=@-]+$")
    set(quoted "${text}")
  else()
    string(REPLACE "\\" "\\\\\\\\" quoted "${text}")
    string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
    string(REPLACE "`" "\\\\`" quoted "${quoted}")
    string(REPLACE "$" "\\\\$" quoted "${quoted}")
    set(quoted "\"${quoted}\"")
  endif()
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

set(program "${CMAKE_INSTALL_PREFIX}/${INTRO_GAMES_DIR}/intro")
set(game "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/intro/game")
cmake_path(NORMAL_PATH program)
cmake_path(NORMAL_PATH game)
intro_exec_argument("${program}" INTRO_EXEC_PROGRAM)
intro_exec_argument("${game}" INTRO_EXEC_GAME)
configure_file("${INTRO_DESKTOP_IN}" "${INTRO_DESKTOP}" @ONLY)
