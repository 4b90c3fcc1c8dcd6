# Runs an example in an empty scratch folder and compares its standard output
# with the expected text; it must exit with 0 and write nothing to standard
# error.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
string(REPLACE "@WORK@" "${WORK_DIR}" ARGS "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${ARGS} WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${EXPECTED} expected)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} ${ARGS}: exit ${rc}\nstandard error:\n${err}\noutput:\n${out}\nexpected:\n${expected}")
endif()
