# Runs lupdate over each catalog's sources into a copy of its .ts file (the
# versioned file stays as it is) and fails on any message left unfinished:
# a new text of the code without its English, or a translation not done.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failed "")
foreach(c ${CATALOGS})
  configure_file(${SOURCE_DIR}/${c}_en.ts ${WORK}/${c}_en.ts COPYONLY)
  execute_process(COMMAND ${LUPDATE} -no-obsolete -locations none -source-language zh_CN -I ${SOURCE_ROOT}
      @${LISTS}/${c}.sources -ts ${WORK}/${c}_en.ts
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lupdate failed on ${c}: ${out}${err}")
  endif()
  file(READ ${WORK}/${c}_en.ts ts)
  string(REGEX MATCHALL "type=\"unfinished\"" unfinished "${ts}")
  list(LENGTH unfinished n)
  if(n GREATER 0)
    string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"unfinished\"" names "${ts}")
    list(APPEND failed "${c}_en.ts: ${n} unfinished: ${names}")
  endif()
  message(STATUS "${c}_en.ts: ${n} unfinished")
endforeach()
if(failed)
  message(FATAL_ERROR "catalogs with unfinished translations (run the target update_translations and translate them):\n${failed}")
endif()
