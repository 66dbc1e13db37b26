# Compares the discrete parts that model-explore reaches with the reachability search and with the
# depth-first liveness exploration: TOOL MODEL ARGS (the liveness run's arguments separated by
# "|") RELATION (same: the same parts; superset: the liveness run reaches at least the others;
# subset: at most the others) WORK (a file name prefix for the runs' outputs). With GENERATE
# set, MODEL is first written by `sh GENERATOR GENERATE` (spaces in GENERATE separate its
# arguments). Sorting and comparing is left to sort and comm: a run may print 500,000 lines.
set(ENV{LC_ALL} C)
if(GENERATE)
  string(REPLACE " " ";" generate "${GENERATE}")
  execute_process(COMMAND sh ${GENERATOR} ${generate} OUTPUT_FILE ${MODEL} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the model generator failed for ${GENERATE}")
  endif()
endif()

# Writes the sorted discrete parts that one run prints, without its closing counts, to `file`.
function(parts_of file)
  execute_process(COMMAND ${TOOL} ${MODEL} --discrete ${ARGN}
    COMMAND grep -v -E "^(explored|stored|added) [0-9]+$"
    COMMAND sort -u OUTPUT_FILE ${file}
    RESULTS_VARIABLE statuses ERROR_VARIABLE err)
  list(GET statuses 0 status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${MODEL} --discrete ${ARGN}: exit status ${status}\n${err}")
  endif()
endfunction()

# The number of lines that only `only` of the two sorted files holds.
function(count_only result only other)
  execute_process(COMMAND comm -23 ${only} ${other} COMMAND wc -l
    OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${result} ${count} PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" arguments "${ARGS}")
parts_of(${WORK}.reach)
parts_of(${WORK}.live --liveness ${arguments})
count_only(missing ${WORK}.reach ${WORK}.live)
count_only(extra ${WORK}.live ${WORK}.reach)
if(RELATION STREQUAL "same")
  set(expected "0 0")
elseif(RELATION STREQUAL "superset")
  set(expected "0 ${extra}")
elseif(RELATION STREQUAL "subset")
  set(expected "${missing} 0")
else()
  message(FATAL_ERROR "unknown relation ${RELATION}")
endif()
if(NOT "${missing} ${extra}" STREQUAL expected)
  message(FATAL_ERROR "${ARGS}: ${missing} discrete parts of the reachability search missing, "
    "${extra} more; expected ${RELATION}")
endif()
message(STATUS "${missing} discrete parts missing, ${extra} more")
