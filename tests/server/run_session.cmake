# Runs the server on one scripted session and compares its standard output byte for byte with
# the expected text, and its exit status with the expected one (0 unless NAME.status says).
#   cmake -DSERVER=<binary> -DSESSION=<dir>/<name> -DWORK=<scratch dir> [-DINPUT=<file>]
#         -P run_session.cmake
# The input is NAME.in unless INPUT names another file.
foreach(var SERVER SESSION WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_session.cmake needs -D${var}=...")
  endif()
endforeach()

get_filename_component(name "${SESSION}" NAME)
if(NOT DEFINED INPUT)
  set(INPUT "${SESSION}.in")
endif()
file(MAKE_DIRECTORY "${WORK}")
set(actual "${WORK}/${name}.actual")

set(expected_status 0)
if(EXISTS "${SESSION}.status")
  file(STRINGS "${SESSION}.status" expected_status LIMIT_COUNT 1)
  string(STRIP "${expected_status}" expected_status)
endif()

# The server must neither hang nor spin: a session that takes this long has failed.
execute_process(
  COMMAND "${SERVER}"
  INPUT_FILE "${INPUT}"
  OUTPUT_FILE "${actual}"
  ERROR_VARIABLE diagnostics
  RESULT_VARIABLE status
  TIMEOUT 60)

set(failed FALSE)
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SESSION}.out" "${actual}"
                RESULT_VARIABLE differs)
if(differs)
  set(failed TRUE)
  message("${name}: standard output differs from ${SESSION}.out (- expected, + actual):")
  execute_process(COMMAND diff -u --text "${SESSION}.out" "${actual}")
endif()
if(NOT "${status}" STREQUAL "${expected_status}")
  set(failed TRUE)
  message("${name}: exit status ${status}, expected ${expected_status}")
endif()
if(failed)
  if(diagnostics)
    message("${name}: standard error:\n${diagnostics}")
  endif()
  message(FATAL_ERROR "${name}: session failed")
endif()
