# cmake -DPROGRAM=exe -DOUT=file -P manpage-commands.cmake
#
# A help2man include file with a COMMANDS section: each subcommand of the
# program (from its hidden --complete commands listing) with its own --help,
# options and examples as the program prints them. help2man reads only the
# top-level --help, which names the subcommands in a line each.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${PROGRAM} --complete commands
  OUTPUT_VARIABLE names RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR names STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --complete commands failed (${rc})")
endif()
string(STRIP "${names}" names)
string(REPLACE "\n" ";" names "${names}")
set(text "[COMMANDS]\n")
foreach(name IN LISTS names)
  execute_process(COMMAND ${PROGRAM} ${name} --help
    OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${name} --help failed (${rc})")
  endif()
  # As roff text: backslashes escaped, a line that starts with '.' or '''
  # kept from being a request, '-' a minus rather than a hyphen.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REPLACE "-" "\\-" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS ${name}\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${OUT} "${text}")
