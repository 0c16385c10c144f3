# corvane_man_page(TARGET [SECTION n] [NAME text] [INCLUDE file] [COMMANDS])
#
# Makes the man page of a program at build time from its --help (help2man,
# Debian's help2man package) and installs it, compressed, into the man folder.
# NAME is the one-line description of the NAME section; INCLUDE a help2man
# include file with further sections (EXAMPLES, ENVIRONMENT, SEE ALSO); a
# section of it can replace the program's own text (cmake/manpage-trim.cmake).
# COMMANDS adds a section with every subcommand's own --help
# (cmake/manpage-commands.cmake), which help2man would not read. The
# program runs on Qt's offscreen platform, so no display is needed. Nothing
# is made when CORVANE_INSTALL_FILES is off or help2man is missing.
find_program(CORVANE_HELP2MAN help2man)
find_program(CORVANE_GZIP gzip)
find_program(CORVANE_TIMEOUT timeout)

function(corvane_man_page target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "COMMANDS" "SECTION;NAME;INCLUDE" "")
  if(NOT CORVANE_INSTALL_FILES)
    return()
  endif()
  if(NOT CORVANE_HELP2MAN OR NOT CORVANE_GZIP)
    message(WARNING "help2man or gzip not found: no man page for ${target}")
    return()
  endif()
  if(NOT arg_SECTION)
    set(arg_SECTION 1)
  endif()

  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.${arg_SECTION})
  set(options --no-info --section=${arg_SECTION} --version-string=${PROJECT_VERSION})
  if(arg_NAME)
    list(APPEND options "--name=${arg_NAME}")
  endif()
  set(depends ${target})
  if(arg_INCLUDE)
    list(APPEND options "--include=${arg_INCLUDE}")
    list(APPEND depends ${arg_INCLUDE})
  endif()

  set(commands_step)
  if(arg_COMMANDS)
    set(commands_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-commands.h2m)
    list(APPEND options "--include=${commands_file}")
    set(commands_step COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DOUT=${commands_file}
                      -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/manpage-commands.cmake)
    list(APPEND depends ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/manpage-commands.cmake)
  endif()

  # A program that does not answer --help (a window that opens instead)
  # fails the build after a while rather than stopping it.
  set(limit)
  if(CORVANE_TIMEOUT)
    set(limit ${CORVANE_TIMEOUT} 60)
  endif()
  # The date on the page comes from SOURCE_DATE_EPOCH when it is set, and
  # gzip -n stores no name or time: the same sources give the same page.
  add_custom_command(OUTPUT ${page}.gz
    ${commands_step}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${limit} ${CORVANE_HELP2MAN} ${options} --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -DPAGE=${page} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/manpage-trim.cmake
    COMMAND ${CORVANE_GZIP} -9nf ${page}
    DEPENDS ${depends} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/manpage-trim.cmake
    COMMENT "Man page of ${target}"
    VERBATIM)
  add_custom_target(${target}-man ALL DEPENDS ${page}.gz)
  corvane_component(${target} component)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${arg_SECTION} COMPONENT ${component})
endfunction()

# corvane_written_man_page(FILE [SECTION n]): a man page written by hand (for
# a window that has no --help), compressed and installed like the others.
function(corvane_written_man_page file)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SECTION" "")
  if(NOT CORVANE_INSTALL_FILES OR NOT CORVANE_GZIP)
    return()
  endif()
  if(NOT arg_SECTION)
    set(arg_SECTION 1)
  endif()
  get_filename_component(name ${file} NAME)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${page}
    COMMAND ${CORVANE_GZIP} -9nf ${page}
    DEPENDS ${file}
    VERBATIM)
  add_custom_target(${name}-man ALL DEPENDS ${page}.gz)
  get_filename_component(program ${file} NAME_WLE)
  corvane_component(${program} component)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${arg_SECTION} COMPONENT ${component})
endfunction()
