# Run at install time, after the programs are installed (and stripped, for the package): writes
# share/fruitring/programs.sha256, the SHA-256 of every installed program file, one
# "HASH  PATH" line each with the path under the prefix, in name order. The game checks itself
# against it at every start; `fruitring-audit verify` prints the check.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(GLOB programs RELATIVE "${root}" "${root}/${FRUITRING_BINDIR}/fruitring*")
list(SORT programs)
set(lines "")
foreach(p IN LISTS programs)
  file(SHA256 "${root}/${p}" hash)
  string(APPEND lines "${hash}  ${p}\n")
endforeach()
file(MAKE_DIRECTORY "${root}/${FRUITRING_DATADIR}/fruitring")
file(WRITE "${root}/${FRUITRING_DATADIR}/fruitring/programs.sha256" "${lines}")
message(STATUS "Program manifest: ${root}/${FRUITRING_DATADIR}/fruitring/programs.sha256")
