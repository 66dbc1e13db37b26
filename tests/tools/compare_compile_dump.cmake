# Runs model-compile on MODEL, with the options ARGS (a list; may be empty) before it, and
# compares its standard output with GOLDEN; the compile-dump tests set KARVEL_COMPILE_ONLY
# (empty: presence is what counts). Set KARVEL_UPDATE_GOLDEN in the environment to rewrite the
# golden file instead.
execute_process(COMMAND ${TOOL} ${ARGS} ${MODEL} OUTPUT_VARIABLE dump RESULT_VARIABLE status
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "model-compile ended with ${status}: ${errors}")
endif()
if(DEFINED ENV{KARVEL_UPDATE_GOLDEN})
  file(WRITE ${GOLDEN} "${dump}")
  return()
endif()
file(READ ${GOLDEN} expected)
if(NOT dump STREQUAL expected)
  string(REGEX REPLACE "\\.dump$" ".actual" actual ${GOLDEN})
  get_filename_component(actualName ${actual} NAME)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${actualName} "${dump}")
  message(FATAL_ERROR "dump of ${MODEL} differs from ${GOLDEN}; written to "
    "${CMAKE_CURRENT_BINARY_DIR}/${actualName}")
endif()
