# Smoke run of the built command-line program, for CTest:
#   cmake [-DRUNNER=node] -DCLI=<program> -DMODE=help|show|convert [-DINPUT=<file or folder>] [-DWORK=<folder>]
#         -P ZebCliSmoke.cmake
# help: the usage text, exit 0. show: INPUT (a certificate) is described, exit 0.
# convert: a copy of the key folder INPUT is converted in WORK with both passwords taken from the
# environment variable ZEB_SMOKE_PASSWORD; exit 0, one .pfx, .p8c and .p7b each, and the .pfx is
# read back by show under the same password.
cmake_minimum_required(VERSION 3.20)

function(run_cli expected_rc out_var)
  execute_process(COMMAND ${RUNNER} ${CLI} ${ARGN}
    INPUT_FILE /dev/null
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc STREQUAL "${expected_rc}")
    message(FATAL_ERROR "${CLI} ${ARGN}: exit ${rc}, expected ${expected_rc}\nstdout:\n${out}\nstderr:\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

function(expect_match text regex)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "output does not match \"${regex}\":\n${text}")
  endif()
endfunction()

if(MODE STREQUAL "help")
  run_cli(0 out --help)
  expect_match("${out}" "Usage: zebkeyconverter-cli \\[options\\] \\[--\\] FOLDER")
  expect_match("${out}" "Exit codes:")
elseif(MODE STREQUAL "show")
  run_cli(0 out show ${INPUT})
  expect_match("${out}" "Сертифікат X\\.509 версії 3")
  expect_match("${out}" "Серійний номер: [0-9A-F]+")
  expect_match("${out}" "Алгоритм відкритого ключа: DSTU 4145-2002")
elseif(MODE STREQUAL "convert")
  if(NOT DEFINED ENV{ZEB_SMOKE_PASSWORD})
    message(FATAL_ERROR "ZEB_SMOKE_PASSWORD is not set")
  endif()
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  file(COPY ${INPUT}/ DESTINATION ${WORK})
  run_cli(0 out --zeb-password-env ZEB_SMOKE_PASSWORD --pkcs12-password-env ZEB_SMOKE_PASSWORD ${WORK})
  foreach(ext pfx p8c p7b)
    file(GLOB written ${WORK}/mykeys/*.${ext})
    list(LENGTH written count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "expected one .${ext} in ${WORK}/mykeys, found ${count}\n${out}")
    endif()
  endforeach()
  file(GLOB pfx ${WORK}/mykeys/*.pfx)
  run_cli(0 shown show --zeb-password-env ZEB_SMOKE_PASSWORD ${pfx})
  expect_match("${shown}" "Контейнер PKCS#12 \\(PFX\\), цілісність перевірено паролем")
  expect_match("${shown}" "крива: ДСТУ 4145, крива № 0")
  file(REMOVE_RECURSE ${WORK})
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
message(STATUS "zebkeyconverter-cli ${MODE}: ok")
