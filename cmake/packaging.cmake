# Desktop integration and the Debian package: `cmake --install` and `cpack -G DEB` share these rules.

# Qt's project setup gives installed programs an $ORIGIN run path for bundled libraries; ours are all system ones.
set_target_properties(roamling PROPERTIES INSTALL_RPATH "")

install(FILES ${PROJECT_SOURCE_DIR}/resources/roamling.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The starter settings file leaves the browser out: the directory of an installed browser is not known when the
# package is built, and a wrong one would fail silently at every start, while a missing one makes the first start
# ask for it. The comment names Debian's Chromium for those who prefer to edit the file.
set(roamling_starter_source ${PROJECT_SOURCE_DIR}/resources/roamling.ini)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${roamling_starter_source})
file(READ ${roamling_starter_source} roamling_starter)
string(REGEX REPLACE "(\r?\n)Netscape=@BROWSER_DIR@\r?\n"
       "\\1; The browser's directory. Left out, the agent asks for it at its first start. Debian's Chromium:\\1\
; Netscape=/usr/lib/chromium\\1"
       roamling_starter "${roamling_starter}")
if(roamling_starter MATCHES "@BROWSER_DIR@")
    message(FATAL_ERROR "resources/roamling.ini: the Netscape=@BROWSER_DIR@ line is no longer where expected")
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/share/roamling.ini CONTENT "${roamling_starter}" @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/share/roamling.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/roamling)

set(CPACK_PACKAGE_NAME roamling)
set(CPACK_PACKAGE_VENDOR "Roamling developers")
set(CPACK_PACKAGE_CONTACT "Roamling developers <roamling@roamling.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small always-on-top companion window for a web browser")
# Debian wants the long description in lines of under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "Roamling keeps a strip of picture buttons above all other windows that make
the browser show a favourite site, new sites, news, a web search or a new
mail message, two personal folders of links, and the list of pages the
browser showed while it watched. All settings live in one INI file; copy the
starter file /usr/share/roamling/roamling.ini to ~/.config/roamling.ini.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugins (xcb, wayland, offscreen) at run time, so dpkg-shlibdeps cannot see them, and
# libqt6gui6 only recommends them: without them the agent cannot open a window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firefox-esr")
include(CPack)

if(ROAMLING_BUILD_TESTS)
    add_test(NAME install_layout
             COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DSCRATCH=${PROJECT_BINARY_DIR}/install-check
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_install.cmake)
    set_tests_properties(install_layout PROPERTIES LABELS unit)
endif()
