# Packages made by CPack from the same project: a Debian package on POSIX
# builds (cpack -G DEB), a zip on the Windows build (cpack -G ZIP).
set(CPACK_PACKAGE_NAME kestrom)
set(CPACK_PACKAGE_VENDOR "Ardmoor")
set(CPACK_PACKAGE_CONTACT "Ardmoor <kestrom@ardmoor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tell Clipper 5.01 modules from Clipper 5.2 modules in objects and libraries")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The README as Windows text, with CR LF line ends, and the licence beside it.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/README.md readme_text)
  string(REPLACE "\r\n" "\n" readme_text "${readme_text}")
  string(REPLACE "\n" "\r\n" readme_text "${readme_text}")
  file(WRITE ${PROJECT_BINARY_DIR}/package/README.txt "${readme_text}")
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
  string(REPLACE "\n" "\r\n" licence_text "${licence_text}")
  file(WRITE ${PROJECT_BINARY_DIR}/package/LICENSE.txt "${licence_text}")
  install(FILES ${PROJECT_BINARY_DIR}/package/README.txt ${PROJECT_BINARY_DIR}/package/LICENSE.txt
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kestrom-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  # Debian wants the man page and the changelog compressed, and a copyright file.
  find_program(GZIP_PROGRAM gzip)
  if(GZIP_PROGRAM)
    set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrom)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/package/kestrom.1.gz
                       ${PROJECT_BINARY_DIR}/package/changelog.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/package
                       COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/man/kestrom.1
                               > ${PROJECT_BINARY_DIR}/package/kestrom.1.gz
                       COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog
                               > ${PROJECT_BINARY_DIR}/package/changelog.gz
                       DEPENDS man/kestrom.1 packaging/changelog
                       WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    add_custom_target(package_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/package/kestrom.1.gz
                                               ${PROJECT_BINARY_DIR}/package/changelog.gz)
    install(FILES ${PROJECT_BINARY_DIR}/package/kestrom.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Unspecified)
    install(FILES ${PROJECT_BINARY_DIR}/package/changelog.gz packaging/copyright
            DESTINATION ${doc_dir})
  else()
    install(FILES man/kestrom.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Kestrom reads Clipper object files and libraries and tells, for every module in\n\
them, whether Clipper 5.01 or Clipper 5.2 compiled it. It can also write a DOS\n\
batch file that recompiles every object file still holding 5.01 code.")
  find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  endif()
endif()
include(CPack)
