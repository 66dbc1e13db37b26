# Runs model-explore for the distance switches: TOOL MODEL ARGS as in run_explore.cmake, with the
# switches in the test's environment. The exit status must match the regular expression STATUS,
# standard output OUTPUT and standard error ERROR. With MAP set, KARVEL_DIST_MAP names that file,
# which must not exist before the run and must match MAPTEXT after it.
string(REPLACE "|" ";" arguments "${ARGS}")
if(MAP)
  file(REMOVE ${MAP})
  set(ENV{KARVEL_DIST_MAP} ${MAP})
endif()
execute_process(COMMAND ${TOOL} ${MODEL} ${arguments}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status MATCHES "^(${STATUS})$")
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\n${out}${err}")
endif()
if(NOT out MATCHES "${OUTPUT}")
  message(FATAL_ERROR "output does not match ${OUTPUT}:\n${out}")
endif()
if(NOT err MATCHES "${ERROR}")
  message(FATAL_ERROR "standard error does not match ${ERROR}:\n${err}")
endif()
if(MAP)
  if(NOT EXISTS ${MAP})
    message(FATAL_ERROR "no map written to ${MAP}")
  endif()
  file(READ ${MAP} map)
  if(NOT map MATCHES "${MAPTEXT}")
    message(FATAL_ERROR "the map does not match ${MAPTEXT}:\n${map}")
  endif()
endif()
