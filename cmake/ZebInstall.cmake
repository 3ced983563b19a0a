# cmake --install and the Debian package (cpack -G DEB), in the usual layout:
#   bin/zebkeyconverter, bin/zebkeyconverter-cli
#   share/zebkeyconverter/cacerts/            the system root store
#   share/applications/zebkeyconverter.desktop, share/icons/hicolor/*/apps/zebkeyconverter.*
#   share/man/man1/zebkeyconverter*.1.gz, share/doc/zebkeyconverter/{copyright,changelog.gz}
include(GNUInstallDirs)
set(ZEB_PACKAGING_DIR ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(ZEB_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zebkeyconverter)

foreach(program zebkeyconverter zebkeyconverter-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # a read-only global offset table, as Debian's programs have
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
      target_link_options(${program} PRIVATE -Wl,-z,relro -Wl,-z,now)
    endif()
  endif()
endforeach()
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/cacerts/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zebkeyconverter/cacerts)

install(FILES ${ZEB_PACKAGING_DIR}/zebkeyconverter.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZEB_PACKAGING_DIR}/icons/zebkeyconverter.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${ZEB_PACKAGING_DIR}/icons/zebkeyconverter-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME zebkeyconverter.png)
endforeach()

# Manual pages and the change log, compressed as Debian wants them (gzip -n: no time stamp inside).
find_program(ZEB_GZIP gzip)
set(ZEB_COMPRESSED)
foreach(source zebkeyconverter.1 zebkeyconverter-cli.1 changelog)
  configure_file(${ZEB_PACKAGING_DIR}/${source} ${CMAKE_CURRENT_BINARY_DIR}/packaging/${source} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/${source}.gz
                     COMMAND ${ZEB_GZIP} -9 -n -f -k ${CMAKE_CURRENT_BINARY_DIR}/packaging/${source}
                     DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/${source} VERBATIM)
  list(APPEND ZEB_COMPRESSED ${CMAKE_CURRENT_BINARY_DIR}/packaging/${source}.gz)
endforeach()
add_custom_target(zebpackagingfiles ALL DEPENDS ${ZEB_COMPRESSED})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/zebkeyconverter.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/zebkeyconverter-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZEB_PACKAGING_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${ZEB_DOC_DIR})

# The Debian package: cpack -G DEB in the build folder (./run.sh package).
set(ZEB_MAINTAINER "zebkeyconverter developers <zebkeyconverter@example.org>" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zebkeyconverter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZEB_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts ZEB key containers to PKCS#12, PKCS#8 and PKCS#7 files")
set(CPACK_PACKAGE_DESCRIPTION
    "Re-packages a DSTU 4145-2002 private key from a ZEB key container (key-6.dat,
GOST 28147-89 under a password) into a PKCS#12 file, a PKCS#8 file and a
PKCS#7 certificate bundle, together with the owner's certificate chain, which
it finds by a trial signature and checks.

The package holds the window (texts in Ukrainian), the command-line companion
zebkeyconverter-cli and the system folder for root certificates of
certification centres.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps adds the shared libraries; Qt's own Ukrainian texts for the dialogs come on top
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
