# cmake -DPROGRAM=... -DNAME=... -DVERSION=... -DSEE_ALSO=... -DPYTHON=... -DSCRIPT=... -DPAGE=... -P make_man.cmake
# The program's --help through man_page.py into its page.
execute_process(COMMAND ${PROGRAM} --help
                COMMAND ${PYTHON} ${SCRIPT} ${NAME} 1 ${VERSION} ${SEE_ALSO}
                OUTPUT_FILE ${PAGE}
                RESULTS_VARIABLE results)
foreach(r ${results})
  if(NOT r EQUAL 0)
    file(REMOVE ${PAGE})
    message(FATAL_ERROR "the manual page of ${NAME} could not be made (${results})")
  endif()
endforeach()
