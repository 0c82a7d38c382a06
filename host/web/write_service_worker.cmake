# Writes the page's service worker (PAGE/sw.js) from TEMPLATE: the build's
# name, a hash of every file of the page, and the files it keeps at once
# (PRECACHE, a list); the others it keeps when they are first loaded.
#   cmake -DPAGE=DIR -DTEMPLATE=FILE -DPRECACHE=a;b;c -P write_service_worker.cmake
file(GLOB_RECURSE files RELATIVE ${PAGE} ${PAGE}/*)
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(sums "")
foreach(file ${files})
  file(SHA256 ${PAGE}/${file} sum)
  string(APPEND sums "${sum} ${file}\n")
endforeach()
file(SHA256 ${TEMPLATE} sum)
string(APPEND sums "${sum} sw.js\n")
string(SHA256 build "${sums}")
string(SUBSTRING ${build} 0 16 INTRO_BUILD)
list(JOIN PRECACHE " " INTRO_PRECACHE)
configure_file(${TEMPLATE} ${PAGE}/sw.js @ONLY)
