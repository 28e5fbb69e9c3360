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

# A manual page for each program, compressed as Debian keeps them, in the section its name ends
# with: 6 for the game, 8 for the floor service, 1 for the other tools.
set(man_pages "")
foreach(program IN LISTS FRUITRING_PROGRAMS)
  # `--version` prints the package's version.
  target_compile_definitions(${program} PRIVATE FRUITRING_VERSION="${PROJECT_VERSION}")
  file(GLOB page ${PROJECT_SOURCE_DIR}/docs/man/${program}.[168])
  if(NOT page)
    message(WARNING "${program} has no manual page: write docs/man/${program}.1")
    continue()
  endif()
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\." "" section ${name})
  set(gz ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9n -c ${page} > ${gz}
    DEPENDS ${page} VERBATIM)
  list(APPEND man_pages ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(fruitring-man ALL DEPENDS ${man_pages})

# The operator's guide as a manual page of section 7, and the pages in other languages (docs/man/LL/)
# under share/man/LL/manN, compressed as the others.
set(extra_gz "")
file(GLOB extra_pages ${PROJECT_SOURCE_DIR}/docs/man/fruitring-operator.7
  ${PROJECT_SOURCE_DIR}/docs/man/*/*.[1678])
foreach(page IN LISTS extra_pages)
  get_filename_component(name ${page} NAME)
  get_filename_component(dir ${page} DIRECTORY)
  get_filename_component(lang ${dir} NAME)
  string(REGEX REPLACE ".*\\." "" section ${name})
  if(lang STREQUAL "man")
    set(out_dir ${PROJECT_BINARY_DIR}/man)
    set(dest ${CMAKE_INSTALL_MANDIR}/man${section})
  else()
    set(out_dir ${PROJECT_BINARY_DIR}/man/${lang})
    set(dest ${CMAKE_INSTALL_MANDIR}/${lang}/man${section})
  endif()
  set(gz ${out_dir}/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND gzip -9n -c ${page} > ${gz}
    DEPENDS ${page} VERBATIM)
  list(APPEND extra_gz ${gz})
  install(FILES ${gz} DESTINATION ${dest})
endforeach()
add_custom_target(fruitring-man-extra ALL DEPENDS ${extra_gz})

# The languages of the screens: each po/LL.po compiled by msgfmt into the build tree's
# locale/LL/LC_MESSAGES/fruitring.mo, where the game finds it beside itself, and installed under
# share/locale, where it finds it from its install prefix. po/fruitring.pot is made by
# scripts/update-pot.sh (the pot target).
find_package(Gettext REQUIRED)
file(GLOB po_files ${PROJECT_SOURCE_DIR}/po/*.po)
set(mo_files "")
foreach(po IN LISTS po_files)
  get_filename_component(lang ${po} NAME_WE)
  set(mo_dir ${PROJECT_BINARY_DIR}/locale/${lang}/LC_MESSAGES)
  add_custom_command(OUTPUT ${mo_dir}/fruitring.mo
    COMMAND ${CMAKE_COMMAND} -E make_directory ${mo_dir}
    COMMAND ${GETTEXT_MSGFMT_EXECUTABLE} --check -o ${mo_dir}/fruitring.mo ${po}
    DEPENDS ${po} VERBATIM)
  list(APPEND mo_files ${mo_dir}/fruitring.mo)
  install(FILES ${mo_dir}/fruitring.mo DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
endforeach()
add_custom_target(fruitring-translations ALL DEPENDS ${mo_files})
add_custom_target(pot COMMAND ${PROJECT_SOURCE_DIR}/scripts/update-pot.sh VERBATIM)

# The bash completion of every program, made from its own command line by running it (its hidden
# --list-options) at build time; the shipped programs' are installed where bash-completion loads
# them from.
set(completions "")
set(completed_programs ${FRUITRING_PROGRAMS})
foreach(tool settings-tables rng-stream floor-load)
  if(TARGET ${tool})
    list(APPEND completed_programs ${tool})
  endif()
endforeach()
foreach(program IN LISTS completed_programs)
  set(out ${PROJECT_BINARY_DIR}/completions/${program})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
      -DTEMPLATE=${PROJECT_SOURCE_DIR}/cmake/bash_completion.in -DOUT=${out}
      -P ${PROJECT_SOURCE_DIR}/cmake/bash_completion.cmake
    DEPENDS ${program} cmake/bash_completion.in cmake/bash_completion.cmake VERBATIM)
  list(APPEND completions ${out})
  if(program IN_LIST FRUITRING_PROGRAMS)
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()
endforeach()
add_custom_target(fruitring-completions ALL DEPENDS ${completions})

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
# The operator's guide, in each language, where the README links it.
install(FILES docs/operator-guide.md docs/operator-guide.vi.md DESTINATION ${doc_dir}/docs)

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
