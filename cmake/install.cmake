# What `cmake --install` puts on a machine; the Debian package (debian/, built by dh) ships exactly
# that. Included at the end of the top-level CMakeLists.txt, once every target exists. The version
# everywhere is the one of the project() line.

include(GNUInstallDirs)

set(FRUITRING_UNIT_DIR "lib/systemd/system" CACHE STRING
  "Where the systemd unit goes, under the install prefix")
# The game is a game: /usr/games on Debian, beside the tools' bin.
set(FRUITRING_GAME_DIR "games" CACHE STRING "Where the game goes, under the install prefix")

# The programs: the game and every tool named fruitring-*, wherever their targets are defined,
# but for the helpers that only measure the build's own programs.
set(FRUITRING_NOT_SHIPPED fruitring-bare-loop)
function(fruitring_collect_programs dir out)
  set(found ${${out}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" AND t MATCHES "^fruitring(-[a-z0-9]+)*$"
        AND NOT t IN_LIST FRUITRING_NOT_SHIPPED)
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    fruitring_collect_programs(${sub} found)
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
set(FRUITRING_PROGRAMS "")
fruitring_collect_programs(${PROJECT_SOURCE_DIR} FRUITRING_PROGRAMS)

set(FRUITRING_TOOLS ${FRUITRING_PROGRAMS})
list(REMOVE_ITEM FRUITRING_TOOLS fruitring)
install(TARGETS ${FRUITRING_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET fruitring)
  install(TARGETS fruitring RUNTIME DESTINATION ${FRUITRING_GAME_DIR})
endif()
# The manifest of the programs as installed, which the game verifies itself against at start.
install(CODE "set(FRUITRING_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(FRUITRING_GAME_DIR \"${FRUITRING_GAME_DIR}\")
  set(FRUITRING_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT cmake/program_manifest.cmake)

# A manual page for each program, compressed as Debian keeps them.
set(man_pages "")
foreach(program IN LISTS FRUITRING_PROGRAMS)
  # `--version` prints the package's version.
  target_compile_definitions(${program} PRIVATE FRUITRING_VERSION="${PROJECT_VERSION}")
  set(page ${PROJECT_SOURCE_DIR}/docs/man/${program}.6)
  if(NOT EXISTS ${page})
    message(WARNING "${program} has no manual page: write docs/man/${program}.6")
    continue()
  endif()
  set(gz ${PROJECT_BINARY_DIR}/man/${program}.6.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9n -c ${page} > ${gz}
    DEPENDS ${page} VERBATIM)
  list(APPEND man_pages ${gz})
endforeach()
add_custom_target(fruitring-man ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

if(TARGET fruitring)
  # The icon is drawn by the game's own art, at every size the icon themes look up.
  set(icon_dir ${PROJECT_BINARY_DIR}/icons)
  set(icons "")
  foreach(size 16 32 48 64 128 256)
    list(APPEND icons ${icon_dir}/${size}x${size}/apps/fruitring.png)
  endforeach()
  add_custom_command(OUTPUT ${icons}
    COMMAND fruitring --write-icons ${icon_dir}
    DEPENDS fruitring VERBATIM)
  add_custom_target(fruitring-icons ALL DEPENDS ${icons})
  install(DIRECTORY ${icon_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES packaging/fruitring.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  # The kiosk start: the unit names the game where this prefix installs it.
  set(FRUITRING_GAME_PATH ${CMAKE_INSTALL_PREFIX}/${FRUITRING_GAME_DIR}/fruitring)
  configure_file(packaging/fruitring.service.in ${PROJECT_BINARY_DIR}/fruitring.service @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/fruitring.service DESTINATION ${FRUITRING_UNIT_DIR})
endif()

# The floor service's unit (not enabled), and the broker's example set-up beside the docs.
if(TARGET fruitring-floor)
  set(FRUITRING_FLOOR_PATH ${CMAKE_INSTALL_FULL_BINDIR}/fruitring-floor)
  configure_file(packaging/fruitring-floor.service.in ${PROJECT_BINARY_DIR}/fruitring-floor.service
    @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/fruitring-floor.service DESTINATION ${FRUITRING_UNIT_DIR})
  install(FILES packaging/floor/mosquitto.conf packaging/floor/mosquitto.acl
    packaging/floor/floor.env DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/fruitring/floor)
endif()

# The README with the pictures it shows, and the licences of what the package carries.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/fruitring)
install(FILES README.md debian/copyright DESTINATION ${doc_dir})
file(STRINGS README.md readme_pictures REGEX "\\(docs/[A-Za-z0-9_.-]+\\.png\\)")
foreach(line IN LISTS readme_pictures)
  string(REGEX MATCHALL "docs/[A-Za-z0-9_.-]+\\.png" pictures "${line}")
  install(FILES ${pictures} DESTINATION ${doc_dir}/docs)
endforeach()

if(FRUITRING_TESTS)
  # Builds the packages from a release build of their own, unpacks them into a directory and checks
  # them.
  add_test(NAME package
    COMMAND ${PROJECT_SOURCE_DIR}/tests/package_test.sh ${PROJECT_SOURCE_DIR}
      ${PROJECT_BINARY_DIR}/package_test ${PROJECT_VERSION})
  # The longest test: started first so that it runs beside the others.
  set_tests_properties(package PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77 COST 1000
    FIXTURES_SETUP package_debs)
endif()

if(FRUITRING_TESTS AND "$ENV{FRUITRING_PACKAGE_TEST}" STREQUAL "1")
  # Asked for (FRUITRING_PACKAGE_TEST=1 ./scripts/test.sh, as CI does): the packages of the test
  # above installed, run and purged in a fresh Debian root (root, the registry and a few minutes).
  add_test(NAME package_root
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-package.sh
      --debs ${PROJECT_BINARY_DIR}/package_test/out --work ${PROJECT_BINARY_DIR}/package_root)
  set_tests_properties(package_root PROPERTIES TIMEOUT 900 FIXTURES_REQUIRED package_debs)
endif()
