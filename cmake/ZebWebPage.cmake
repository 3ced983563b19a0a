# The page: the core's WebAssembly module (the target built from src/app/web) linked as one script
# for a worker, and web/ assembled with it into OUTDIR (index.html, style.css, app.js,
# zebkeyconverter-worker.js; see web/assemble.js).
#   zeb_web_page(TARGET OUTDIR)
function(zeb_web_page target outdir)
  find_program(ZEB_NODE NAMES node nodejs REQUIRED)
  # embind entries (without eval: the page's policy refuses it); one script with the module inside (nothing fetched at run time), made into a
  # factory for a worker; C++ exceptions caught as on the desktop; memory grows with the inputs
  target_link_options(${target} PRIVATE --bind -fexceptions -sMODULARIZE=1 -sEXPORT_NAME=createZebModule
                      -sSINGLE_FILE=1 -sENVIRONMENT=worker -sALLOW_MEMORY_GROWTH=1 -sDYNAMIC_EXECUTION=0
                      -sEXPORTED_RUNTIME_METHODS=[HEAPU8])
  set(sources index.html style.css app.js worker.js assemble.js)
  list(TRANSFORM sources PREPEND ${CMAKE_SOURCE_DIR}/web/)
  set(outputs index.html style.css app.js zebkeyconverter-worker.js)
  list(TRANSFORM outputs PREPEND ${outdir}/)
  add_custom_command(OUTPUT ${outputs}
                     COMMAND ${ZEB_NODE} ${CMAKE_SOURCE_DIR}/web/assemble.js $<TARGET_FILE:${target}> ${outdir}
                     DEPENDS ${target} ${sources}
                     COMMENT "Assembling the page in ${outdir}"
                     VERBATIM)
  add_custom_target(${target}-page ALL DEPENDS ${outputs})
endfunction()
