# Writes the bash completion of one program from its own command line: run at build time with
#   cmake -DPROGRAM=path -DNAME=name -DTEMPLATE=cmake/bash_completion.in -DOUT=file -P this file
execute_process(COMMAND ${PROGRAM} --list-options OUTPUT_VARIABLE LISTING RESULT_VARIABLE status
  ERROR_VARIABLE error)
if(NOT status EQUAL 0 OR LISTING STREQUAL "")
  message(FATAL_ERROR "${NAME} --list-options failed (${status}): ${error}")
endif()
# The listing goes between single quotes: option names never hold one.
if(LISTING MATCHES "'")
  message(FATAL_ERROR "${NAME} --list-options: a quote in an option's name")
endif()
string(STRIP "${LISTING}" LISTING)
configure_file(${TEMPLATE} ${OUT} @ONLY)
