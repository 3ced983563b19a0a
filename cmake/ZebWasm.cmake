# The core built as WebAssembly with Emscripten (emcmake cmake ...; scripts/build-web.sh does it).
#
# No window here. OpenSSL's libcrypto comes from the wasm32 cross-build of
# scripts/build-openssl-wasm.sh: pass its folder as OPENSSL_ROOT_DIR.
#
# Programs come in two kinds:
#   - the command-line program, the tests and the benchmark driver run under node, with the real
#     file system (NODERAWFS): zeb_node_program(target), applied to every executable of tests/ and
#     fuzz/ through ZEB_NODE_LINK_OPTIONS;
#   - the page's module (zebweb) runs in a Web Worker (and under node for its tests):
#     zeb_web_module(target).
# Both embed the wasm in their JavaScript (SINGLE_FILE): node's fetch cannot load a separate
# .wasm by path in this Emscripten, and the page then loads no second file.
set(ZEB_BUILD_GUI OFF CACHE BOOL "Build the Qt window" FORCE)
set(ZEB_SANITIZE OFF CACHE BOOL "" FORCE)
set(ZEB_FUZZ OFF CACHE BOOL "" FORCE)

# OpenSSL outside Emscripten's sysroot: named directly, so the sysroot-only search does not miss it.
if(OPENSSL_ROOT_DIR)
  set(OPENSSL_INCLUDE_DIR ${OPENSSL_ROOT_DIR}/include CACHE PATH "OpenSSL headers (wasm32)")
  set(OPENSSL_CRYPTO_LIBRARY ${OPENSSL_ROOT_DIR}/lib/libcrypto.a CACHE FILEPATH "libcrypto (wasm32)")
  set(OPENSSL_USE_STATIC_LIBS ON)
endif()

# C++ exceptions as WebAssembly exceptions (without a flag Emscripten cannot catch them at all).
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)

# Emscripten optimises the linked module (binaryen) at the link's -O level. The page's module and
# the programs get the full optimisation; the many test programs a light one, which links them in a
# fraction of the time (their code is compiled at the build type's level either way).
set(ZEB_WASM_LINK_OPT "$<IF:$<CONFIG:Debug>,-O0,-O3>")
set(ZEB_WASM_TEST_LINK_OPT "$<IF:$<CONFIG:Debug>,-O0,-O1>")
set(ZEB_WASM_COMMON_LINK_OPTIONS -sALLOW_MEMORY_GROWTH=1 -sSINGLE_FILE=1)
set(ZEB_NODE_BASE_LINK_OPTIONS ${ZEB_WASM_COMMON_LINK_OPTIONS}
    -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1
    "SHELL:--js-library ${CMAKE_CURRENT_LIST_DIR}/zebenvironutf8.js")
# for add_link_options() in tests/ and fuzz/
set(ZEB_NODE_LINK_OPTIONS ${ZEB_NODE_BASE_LINK_OPTIONS} ${ZEB_WASM_TEST_LINK_OPT})

function(zeb_node_program target)
  target_link_options(${target} PRIVATE ${ZEB_NODE_BASE_LINK_OPTIONS} ${ZEB_WASM_LINK_OPT})
endfunction()

# The page's module: a factory named EXPORT_NAME that returns a promise of the module.
function(zeb_web_module target export_name)
  target_link_options(${target} PRIVATE ${ZEB_WASM_COMMON_LINK_OPTIONS} ${ZEB_WASM_LINK_OPT}
    -sENVIRONMENT=worker,node -sMODULARIZE=1 -sEXPORT_NAME=${export_name})
endfunction()
