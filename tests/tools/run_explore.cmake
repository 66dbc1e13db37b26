# Runs model-explore: TOOL MODEL ARGS, where ARGS separates the arguments with "|". Checks that
# the exit status matches the regular expression STATUS and standard output the regular expression
# OUTPUT; with TWICE set a second run must print exactly the same.
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND ${TOOL} ${MODEL} ${arguments}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status MATCHES "^(${STATUS})$")
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\n${out}${err}")
endif()
if(NOT out MATCHES "${OUTPUT}")
  message(FATAL_ERROR "output does not match ${OUTPUT}:\n${out}")
endif()
if(TWICE)
  execute_process(COMMAND ${TOOL} ${MODEL} ${arguments} OUTPUT_VARIABLE again ERROR_QUIET)
  if(NOT again STREQUAL out)
    message(FATAL_ERROR "a second run printed something else")
  endif()
endif()
