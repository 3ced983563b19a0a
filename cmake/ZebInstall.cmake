# cmake --install: the program, the command-line companion and the root store folder "cacerts" side
# by side (default prefix /opt/zebkeyconverter), and a desktop entry.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/zebkeyconverter CACHE PATH "Install prefix" FORCE)
endif()
if(TARGET zebkeyconverter)
  install(TARGETS zebkeyconverter RUNTIME DESTINATION .)
endif()
if(TARGET zebkeyconverter-cli)
  install(TARGETS zebkeyconverter-cli RUNTIME DESTINATION .)
endif()
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/cacerts/ DESTINATION cacerts)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/zebkeyconverter.desktop.in
               ${CMAKE_CURRENT_BINARY_DIR}/zebkeyconverter.desktop @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zebkeyconverter.desktop DESTINATION share/applications)
