# Runs model-explore twice on one model and compares the discrete parts the two runs print (the
# lines that begin with "("), as sets.
#
#   TOOL      the model-explore binary
#   MODEL     the model file; or GENERATE, the arguments of bench/exploration_models.sh separated
#             by "|" (GENERATOR names the script); with SCALARSET_N the model's "const int N = 3;"
#             becomes that size
#   FIRST     arguments of the first run, separated by "|"
#   SECOND    arguments of the second run
#   FIRST_ENV, SECOND_ENV   "NAME=value" or "--unset=NAME" settings of the environment of each
#             run (may be empty)
#   MODE      "same": both print the same set; "fewer": every part of the second run is one of
#             the first, and the second stores fewer states; "within": every part of the second
#             run is one of the first; "beyond": every part of the first run is one of the second
#   PEAK      "fewer": the second run held fewer store entries at once than the first (both runs
#             need --stats, which writes that figure)
#   WORK      a file name for the model this script writes
if(DEFINED GENERATE)
  string(REPLACE "|" ";" generate "${GENERATE}")
  execute_process(COMMAND sh ${GENERATOR} ${generate} OUTPUT_FILE ${WORK} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the model generator failed: ${status}")
  endif()
  set(MODEL ${WORK})
elseif(DEFINED SCALARSET_N)
  file(READ ${MODEL} text)
  string(REPLACE "const int N = 3;" "const int N = ${SCALARSET_N};" text "${text}")
  file(WRITE ${WORK} "${text}")
  set(MODEL ${WORK})
endif()

# The sorted set of discrete parts a run prints, the number after "stored" and the most store
# entries held at once (with --stats). The output goes through sort -u first: a second search may
# print a part many times.
function(explore arguments environment parts stored peak)
  string(REPLACE "|" ";" arguments "${arguments}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${TOOL} ${MODEL} ${arguments}
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C sort -u
    RESULTS_VARIABLE statuses OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT statuses STREQUAL "0;0")
    message(FATAL_ERROR "model-explore ${arguments} failed (${statuses}):\n${err}")
  endif()
  string(REGEX MATCHALL "\\([^\n]*" lines "${out}")
  set(${parts} "${lines}" PARENT_SCOPE)
  string(REGEX MATCH "stored ([0-9]+)" found "${out}")
  set(${stored} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  string(REGEX MATCH "peak stored entries ([0-9]+)" found "${err}")
  set(${peak} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

explore("${FIRST}" "${FIRST_ENV}" first firstStored firstPeak)
explore("${SECOND}" "${SECOND_ENV}" second secondStored secondPeak)
list(LENGTH first firstCount)
list(LENGTH second secondCount)
if(firstCount EQUAL 0)
  message(FATAL_ERROR "the first run printed no discrete part")
endif()
if(MODE STREQUAL "same")
  if(NOT first STREQUAL second)
    set(missing ${first})
    list(REMOVE_ITEM missing ${second})
    set(extra ${second})
    list(REMOVE_ITEM extra ${first})
    message(FATAL_ERROR "${firstCount} parts against ${secondCount}\nonly in the first run: "
      "${missing}\nonly in the second run: ${extra}")
  endif()
elseif(MODE STREQUAL "fewer")
  set(extra ${second})
  list(REMOVE_ITEM extra ${first})
  if(extra)
    message(FATAL_ERROR "parts only in the second run: ${extra}")
  endif()
  if(NOT secondStored LESS firstStored)
    message(FATAL_ERROR "stored ${secondStored}, not fewer than ${firstStored}")
  endif()
elseif(MODE STREQUAL "within" OR MODE STREQUAL "beyond")
  # By counts, since a run may print tens of thousands of parts.
  set(both ${first} ${second})
  list(REMOVE_DUPLICATES both)
  list(LENGTH both bothCount)
  if(MODE STREQUAL "within" AND NOT bothCount EQUAL firstCount)
    message(FATAL_ERROR "the second run prints parts the first does not (${bothCount} together, "
      "${firstCount} in the first)")
  elseif(MODE STREQUAL "beyond" AND NOT bothCount EQUAL secondCount)
    message(FATAL_ERROR "the second run misses parts of the first (${bothCount} together, "
      "${secondCount} in the second)")
  endif()
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
if(PEAK STREQUAL "fewer")
  if(firstPeak STREQUAL "" OR secondPeak STREQUAL "")
    message(FATAL_ERROR "a run wrote no peak (--stats missing?)")
  endif()
  if(NOT secondPeak LESS firstPeak)
    message(FATAL_ERROR "a peak of ${secondPeak} entries, not fewer than ${firstPeak}")
  endif()
endif()
message(STATUS "${firstCount} and ${secondCount} discrete parts; stored ${firstStored} and "
  "${secondStored}")
