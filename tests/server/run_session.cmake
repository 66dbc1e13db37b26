# Runs the server on one scripted session and compares its standard output with the expected
# text, and its exit status with the expected one (0 unless NAME.status says).
#   cmake -DSERVER=<binary> -DSESSION=<dir>/<name> -DWORK=<scratch dir> [-DINPUT=<file>]
#         [-DROOT=<source dir>] -P run_session.cmake
# The input is NAME.in unless INPUT names another file. A line "@@include <path>" of the input
# stands for the whole content of that file, the path taken from ROOT (so that sessions upload
# the models of examples/ as they are).
# The expected output is compared line by line and exactly, except that a line beginning with
# "~~" is a pattern: the rest of it, a CMake regular expression, must match the whole actual
# line; and a line beginning with "~*" is a pattern that matches any number of actual lines in a
# row, none included (it takes as many as it matches). Patterns stand for what differs from
# machine to machine (memory and time figures, the number of progress lines of a long check).
cmake_policy(SET CMP0007 NEW) # empty lines are lines too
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

file(READ "${INPUT}" input_text)
string(REGEX MATCHALL "@@include [^\n]*\n" includes "${input_text}")
if(includes)
  if(NOT DEFINED ROOT)
    message(FATAL_ERROR "${name}: the input includes files but -DROOT is not given")
  endif()
  foreach(include ${includes})
    string(REGEX REPLACE "^@@include ([^\n]*)\n$" "\\1" path "${include}")
    file(READ "${ROOT}/${path}" content)
    string(REPLACE "${include}" "${content}" input_text "${input_text}")
  endforeach()
  set(INPUT "${WORK}/${name}.input")
  file(WRITE "${INPUT}" "${input_text}")
endif()

set(expected_status 0)
if(EXISTS "${SESSION}.status")
  file(STRINGS "${SESSION}.status" expected_status LIMIT_COUNT 1)
  string(STRIP "${expected_status}" expected_status)
endif()

# The server must neither hang nor spin: a session that takes this long has failed. The limit
# leaves room for the sessions that run code to its step limit under the sanitizers on a loaded
# machine, and stays below the ctest limit so that the diagnostics are kept.
execute_process(
  COMMAND "${SERVER}"
  INPUT_FILE "${INPUT}"
  OUTPUT_FILE "${actual}"
  ERROR_VARIABLE diagnostics
  RESULT_VARIABLE status
  TIMEOUT 110)

# Splits a text into a list of its lines. Characters that have a meaning inside CMake lists
# (";", "\", "[", "]") are replaced by control characters first; `decode` gives them back.
string(ASCII 1 kSemicolon)
string(ASCII 2 kBackslash)
string(ASCII 3 kOpen)
string(ASCII 4 kClose)
function(split_lines text out)
  string(REPLACE ";" "${kSemicolon}" text "${text}")
  string(REPLACE "\\" "${kBackslash}" text "${text}")
  string(REPLACE "[" "${kOpen}" text "${text}")
  string(REPLACE "]" "${kClose}" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(decode text out)
  string(REPLACE "${kSemicolon}" ";" text "${text}")
  string(REPLACE "${kBackslash}" "\\" text "${text}")
  string(REPLACE "${kOpen}" "[" text "${text}")
  string(REPLACE "${kClose}" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(failed FALSE)
file(READ "${SESSION}.out" expected_text)
file(READ "${actual}" actual_text)
set(differs FALSE)
if(NOT expected_text MATCHES "(^|\n)~[~*]")
  if(NOT expected_text STREQUAL actual_text)
    set(differs TRUE)
  endif()
else()
  split_lines("${expected_text}" expected_lines)
  split_lines("${actual_text}" actual_lines)
  list(LENGTH expected_lines expected_count)
  list(LENGTH actual_lines actual_count)
  set(at 0) # the next actual line
  math(EXPR last "${expected_count} - 1")
  foreach(index RANGE ${last})
    list(GET expected_lines ${index} expected_line)
    if(expected_line MATCHES "^~[*]")
      string(SUBSTRING "${expected_line}" 2 -1 pattern)
      decode("${pattern}" pattern)
      while(at LESS actual_count)
        list(GET actual_lines ${at} actual_line)
        decode("${actual_line}" actual_line)
        if(NOT actual_line MATCHES "^(${pattern})$")
          break()
        endif()
        math(EXPR at "${at} + 1")
      endwhile()
      continue()
    endif()
    if(NOT at LESS actual_count)
      set(differs TRUE)
    else()
      list(GET actual_lines ${at} actual_line)
      if(expected_line MATCHES "^~~")
        string(SUBSTRING "${expected_line}" 2 -1 pattern)
        decode("${pattern}" pattern)
        decode("${actual_line}" actual_line)
        if(NOT actual_line MATCHES "^(${pattern})$")
          set(differs TRUE)
        endif()
      elseif(NOT expected_line STREQUAL actual_line)
        set(differs TRUE)
      endif()
    endif()
    math(EXPR at "${at} + 1")
    if(differs)
      message("${name}: line ${at} does not match")
      break()
    endif()
  endforeach()
  if(NOT differs AND NOT at EQUAL actual_count)
    set(differs TRUE)
    message("${name}: ${actual_count} lines, ${at} expected")
  endif()
endif()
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
