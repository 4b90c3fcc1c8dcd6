# Runs kvmodel once and checks what it did.
#   KVMODEL  the executable          ARGS    its arguments, space-separated
#   RC       the exit code expected  GOLDEN  a file standard output must equal
#   MATCH    a regular expression standard output must match
#   MASK     a regular expression for text that differs from run to run,
#            replaced by <MASKED> before standard output is compared
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${KVMODEL} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL RC)
  message(FATAL_ERROR "kvmodel ${ARGS}: exit code ${rc}, expected ${RC}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(MASK)
  string(REGEX REPLACE "${MASK}" "<MASKED>" out "${out}")
endif()
if(GOLDEN)
  file(READ ${GOLDEN} expected)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "kvmodel ${ARGS}: output differs from ${GOLDEN}\ngot:\n${out}\nexpected:\n${expected}")
  endif()
endif()
if(MATCH AND NOT out MATCHES "${MATCH}")
  message(FATAL_ERROR "kvmodel ${ARGS}: output does not match '${MATCH}'\ngot:\n${out}")
endif()
