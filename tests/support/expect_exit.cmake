# cmake [-DRUNNER=node] -DPROGRAM=... -DARGS="a;b" -DEXPECT_EXIT=1 -DEXPECT_OUTPUT=regex -P expect_exit.cmake
# Runs the program (through RUNNER when given) and fails unless it exits with EXPECT_EXIT and its
# output matches EXPECT_OUTPUT.
execute_process(COMMAND ${RUNNER} ${PROGRAM} ${ARGS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT "${rc}" STREQUAL "${EXPECT_EXIT}")
  message(FATAL_ERROR "exit ${rc}, expected ${EXPECT_EXIT}")
endif()
if(NOT "${out}${err}" MATCHES "${EXPECT_OUTPUT}")
  message(FATAL_ERROR "output does not match: ${EXPECT_OUTPUT}")
endif()
