# Packages made by CPack from the same project: a Debian package on POSIX
# builds (cpack -G DEB), a zip on the Windows builds (cpack -G ZIP), each
# written into the build directory, wherever cpack is run from.
set(CPACK_PACKAGE_NAME kestrom)
set(CPACK_PACKAGE_VENDOR "Ardmoor")
set(CPACK_PACKAGE_CONTACT "Ardmoor <kestrom@ardmoor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tell Clipper 5.01 modules from Clipper 5.2 modules in objects and libraries")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)

# The changelog is the one list of versions, for the Debian package and the
# release notes alike: its first entry must be the version being built.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/changelog man/kestrom.1)
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^kestrom \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${changelog_head}\": "
                      "the project's version ${PROJECT_VERSION} needs its entry first")
endif()

if(WIN32)
  # The Windows README, with CR LF line ends whatever the checkout did, and the
  # licence beside it.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README-windows.txt LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/README-windows.txt readme_text)
  string(REPLACE "\r\n" "\n" readme_text "${readme_text}")
  string(REPLACE "\n" "\r\n" readme_text "${readme_text}")
  file(WRITE ${PROJECT_BINARY_DIR}/package/README.txt "${readme_text}")
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
  string(REPLACE "\r\n" "\n" licence_text "${licence_text}")
  string(REPLACE "\n" "\r\n" licence_text "${licence_text}")
  file(WRITE ${PROJECT_BINARY_DIR}/package/LICENSE.txt "${licence_text}")
  install(FILES ${PROJECT_BINARY_DIR}/package/README.txt ${PROJECT_BINARY_DIR}/package/LICENSE.txt
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_PACKAGE_FILE_NAME kestrom-${PROJECT_VERSION}-win32)
  else()
    set(CPACK_PACKAGE_FILE_NAME kestrom-${PROJECT_VERSION}-win64)
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  # The man page carries the version of the build; its source names none.
  file(READ ${PROJECT_SOURCE_DIR}/man/kestrom.1 man_text)
  string(REGEX REPLACE "^(\\.TH [^\n]*)\"Kestrom\"" "\\1\"Kestrom ${PROJECT_VERSION}\"" man_text
                       "${man_text}")
  file(WRITE ${PROJECT_BINARY_DIR}/package/kestrom.1.new "${man_text}")
  configure_file(${PROJECT_BINARY_DIR}/package/kestrom.1.new ${PROJECT_BINARY_DIR}/package/kestrom.1
                 COPYONLY)
  # Debian wants the man page and the changelog compressed, and a copyright file.
  find_program(GZIP_PROGRAM gzip)
  if(GZIP_PROGRAM)
    set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrom)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/package/kestrom.1.gz
                       ${PROJECT_BINARY_DIR}/package/changelog.gz
                       COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_BINARY_DIR}/package/kestrom.1
                               > ${PROJECT_BINARY_DIR}/package/kestrom.1.gz
                       COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog
                               > ${PROJECT_BINARY_DIR}/package/changelog.gz
                       DEPENDS ${PROJECT_BINARY_DIR}/package/kestrom.1 packaging/changelog
                       WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    add_custom_target(package_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/package/kestrom.1.gz
                                               ${PROJECT_BINARY_DIR}/package/changelog.gz)
    install(FILES ${PROJECT_BINARY_DIR}/package/kestrom.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Unspecified)
    install(FILES ${PROJECT_BINARY_DIR}/package/changelog.gz packaging/copyright
            DESTINATION ${doc_dir})
    install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME kestrom)
  else()
    install(FILES ${PROJECT_BINARY_DIR}/package/kestrom.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  # strip keeps the .comment section, the compiler's name and version from
  # every object linked in (the static C++ runtime's too); nothing reads it,
  # and Debian's packages go without it.
  if(CMAKE_OBJCOPY)
    install(CODE "
      set(kestrom_installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kestrom\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                              \"\${kestrom_installed}\" RESULT_VARIABLE objcopy_status)
      if(NOT objcopy_status EQUAL 0)
        message(FATAL_ERROR \"objcopy could not take the .comment section out of \${kestrom_installed}\")
      endif()")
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
