# Writes OUT with the commit the build comes from, at every build, rewriting it only when it
# changes: "commit SHA" from a clean checkout, "commit SHA with local changes" from a changed one,
# empty outside git (the program then names itself by its own SHA-256); and the commit's time,
# the report's date unless SOURCE_DATE_EPOCH gives one.
execute_process(COMMAND git -C "${SRC}" rev-parse HEAD
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE no_git ERROR_QUIET)
set(id "")
set(when 0)
if(no_git EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
  execute_process(COMMAND git -C "${SRC}" status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(id "commit ${commit}")
  execute_process(COMMAND git -C "${SRC}" log -1 --format=%ct
    OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT changes STREQUAL "")
    set(id "${id} with local changes")
  endif()
endif()
set(text "#pragma once\n#define FRUITRING_BUILD_COMMIT \"${id}\"\n#define FRUITRING_BUILD_TIME ${when}LL\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
