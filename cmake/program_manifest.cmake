# Run at install time, after the programs are installed (and stripped, for the package: debian/rules
# runs it again after dh_strip, with -P, the same variables and FRUITRING_PROGRAM_TREES, the
# packages' trees that the programs were split into): writes
# share/fruitring/programs.sha256, the SHA-256 of every installed program file (the game in
# FRUITRING_GAME_DIR, the tools in FRUITRING_BINDIR), one "HASH  PATH" line each with the path
# under the prefix, in name order. The game checks itself against it at every start;
# `fruitring-audit verify` prints the check.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(NOT DEFINED FRUITRING_PROGRAM_TREES)
  set(FRUITRING_PROGRAM_TREES "$ENV{DESTDIR}")
endif()
set(programs "")
foreach(tree IN LISTS FRUITRING_PROGRAM_TREES)
  foreach(dir IN ITEMS "${FRUITRING_BINDIR}" "${FRUITRING_GAME_DIR}")
    if(NOT dir STREQUAL "")
      file(GLOB found RELATIVE "${tree}${CMAKE_INSTALL_PREFIX}"
        "${tree}${CMAKE_INSTALL_PREFIX}/${dir}/fruitring*")
      foreach(p IN LISTS found)
        set(tree_of_${p} "${tree}${CMAKE_INSTALL_PREFIX}")
      endforeach()
      list(APPEND programs ${found})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES programs)
list(SORT programs)
set(lines "")
foreach(p IN LISTS programs)
  file(SHA256 "${tree_of_${p}}/${p}" hash)
  string(APPEND lines "${hash}  ${p}\n")
endforeach()
file(MAKE_DIRECTORY "${root}/${FRUITRING_DATADIR}/fruitring")
file(WRITE "${root}/${FRUITRING_DATADIR}/fruitring/programs.sha256" "${lines}")
message(STATUS "Program manifest: ${root}/${FRUITRING_DATADIR}/fruitring/programs.sha256")
