# cmake -DCLI=<program> -DSHIM=<preload library> -DINPUT=<key folder> -DWORK=<folder> -P no_kernel_random.cmake
# Converts a copy of the key folder INPUT with the kernel's random sources taken away (SHIM
# preloaded): the conversion must fail with exit 9 and the generator's message, and write nothing
# (no mykeys folder).
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${INPUT}/ DESTINATION ${WORK})
set(asan "$ENV{ASAN_OPTIONS}")
if(asan)
  set(asan "${asan}:")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_PRELOAD=${SHIM} "ASAN_OPTIONS=${asan}verify_asan_link_order=0"
                        ZEB_SMOKE_PASSWORD=Тест-pass1
                        ${CLI} --zeb-password-env ZEB_SMOKE_PASSWORD --pkcs12-password-env ZEB_SMOKE_PASSWORD ${WORK}
  INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc STREQUAL "9")
  message(FATAL_ERROR "exit ${rc}, expected 9\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(NOT "${out}${err}" MATCHES "Система не дала випадкових даних \\(getrandom, /dev/urandom\\)")
  message(FATAL_ERROR "no message about the random source:\n${out}${err}")
endif()
if(EXISTS ${WORK}/mykeys)
  file(GLOB_RECURSE written ${WORK}/mykeys/*)
  message(FATAL_ERROR "something was written: ${WORK}/mykeys ${written}")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "conversion without kernel randomness: refused, nothing written")
