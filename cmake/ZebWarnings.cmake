# Warnings of the project's own targets; ZEB_WERROR (on in CI) makes them errors.
option(ZEB_WERROR "Treat compiler warnings as errors" OFF)
function(zeb_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(ZEB_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
