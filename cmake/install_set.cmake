# What `cmake --install` and the Debian package hold: kavpack with its manual
# page and completion, the script documentation, and every module under
# share/kavsfx/ where kavpack --sfx posix|win32|win64 finds them.
#
# The Windows modules are built by other toolchains in their own build
# folders. KAV_WIN32_BUILD and KAV_WIN64_BUILD name those folders; a folder
# named there must hold its module at install time. Unnamed, the folders
# win-i686 and win-x86_64 beside this build are used when they hold one.
install(PROGRAMS $<TARGET_FILE:kavsfx> DESTINATION ${CMAKE_INSTALL_DATADIR}/kavsfx RENAME kavsfx-posix)
install(FILES ${CMAKE_SOURCE_DIR}/docs/script.md ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(KAV_WIN32_BUILD "" CACHE PATH "Build folder of the 32-bit Windows module, installed with the rest")
set(KAV_WIN64_BUILD "" CACHE PATH "Build folder of the 64-bit Windows module, installed with the rest")
foreach(pair "win32;KAV_WIN32_BUILD;win-i686" "win64;KAV_WIN64_BUILD;win-x86_64")
  list(GET pair 0 kind)
  list(GET pair 1 var)
  list(GET pair 2 sibling)
  if(${var})
    install(FILES ${${var}}/src/kavsfx.exe DESTINATION ${CMAKE_INSTALL_DATADIR}/kavsfx RENAME kavsfx-${kind}.exe)
  else()
    install(FILES ${CMAKE_BINARY_DIR}/../${sibling}/src/kavsfx.exe DESTINATION ${CMAKE_INSTALL_DATADIR}/kavsfx
            RENAME kavsfx-${kind}.exe OPTIONAL)
  endif()
endforeach()

set(CPACK_PACKAGE_NAME kavsfx)
set(CPACK_PACKAGE_VENDOR "Tarvix")
set(CPACK_PACKAGE_CONTACT "Tarvix maintainers <kavsfx@tarvix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kav archive creator and self-extractor modules (POSIX, Windows 32/64-bit)")
set(CPACK_PACKAGE_DESCRIPTION "kavpack writes Kav archives, volume sets and self-extractors, and tests and
extracts them with the self-extractor's own code. The self-extractor modules
for POSIX terminals and for Windows (32- and 64-bit) are installed under
/usr/share/kavsfx, where kavpack --sfx finds them by name.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
