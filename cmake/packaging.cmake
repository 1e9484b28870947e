# Desktop integration and the Debian package: `cmake --install` and `cpack -G DEB` share these rules.

# Qt's project setup gives installed programs an $ORIGIN run path for bundled libraries; ours are all system ones.
set_target_properties(roamling PROPERTIES INSTALL_RPATH "")

# Directories the install creates get the usual modes whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)

# AppStream wants a reverse-DNS id, and the .desktop file must carry the same name. The domain is the project's own
# placeholder one.
set(roamling_app_id example.roamling.Roamling)
install(FILES ${PROJECT_SOURCE_DIR}/resources/${roamling_app_id}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${PROJECT_SOURCE_DIR}/resources/${roamling_app_id}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/share/${roamling_app_id}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/share/${roamling_app_id}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The manual page and the Debian changelog, compressed as Debian keeps them; the licence as Debian's copyright file.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
file(STRINGS ${PROJECT_SOURCE_DIR}/resources/debian/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^roamling \\(${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}\\) ")
    message(FATAL_ERROR "resources/debian/changelog: the newest entry is not ${PROJECT_VERSION}-"
                        "${CPACK_DEBIAN_PACKAGE_RELEASE}: ${changelog_head}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/resources/roamling.1.in ${PROJECT_BINARY_DIR}/share/roamling.1 @ONLY)
set(roamling_compressed "")
foreach(pair "share/roamling.1|${PROJECT_BINARY_DIR}/share/roamling.1"
             "share/changelog.Debian|${PROJECT_SOURCE_DIR}/resources/debian/changelog")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 out)
    list(GET pair 1 in)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${out}.gz
                       COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${PROJECT_BINARY_DIR}/${out}.gz
                               -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
                       DEPENDS ${in} ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake VERBATIM)
    list(APPEND roamling_compressed ${PROJECT_BINARY_DIR}/${out}.gz)
endforeach()
add_custom_target(roamling_docs ALL DEPENDS ${roamling_compressed})
install(FILES ${PROJECT_BINARY_DIR}/share/roamling.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${PROJECT_BINARY_DIR}/share/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# lintian reads a package's overrides from the package itself; each states its reason.
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME roamling)

# The shipped starter file is the reference copy: the agent's first start writes its own copy (built into the
# program) with the browser it finds. The directory of an installed browser is not known when the package is
# built, so this copy leaves it out and names Debian's Chromium for those who copy the file by hand.
set(roamling_starter_source ${PROJECT_SOURCE_DIR}/resources/roamling.ini)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${roamling_starter_source})
file(READ ${roamling_starter_source} roamling_starter)
string(REGEX REPLACE "(\r?\n)Netscape=@BROWSER_DIR@\r?\n"
       "\\1; The browser's directory. The agent's first start fills it with the browser it finds. Debian's:\\1\
; Netscape=/usr/bin\\1"
       roamling_starter "${roamling_starter}")
if(roamling_starter MATCHES "@BROWSER_DIR@")
    message(FATAL_ERROR "resources/roamling.ini: the Netscape=@BROWSER_DIR@ line is no longer where expected")
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/share/roamling.ini CONTENT "${roamling_starter}" @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/share/roamling.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/roamling)

# The page icons' decoder, a program the agent starts (src/ui/platform/page_icon_worker.cpp finds it here), not one
# for the user's path.
set_target_properties(roamling-icon-decoder PROPERTIES INSTALL_RPATH "")
install(TARGETS roamling-icon-decoder RUNTIME DESTINATION lib/roamling)

# A stripped program still carries the compiler's notes; dh_strip removes them too. The programs' own install rules
# (and their strip) have run by now.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${CMAKE_INSTALL_BINDIR}/roamling lib/roamling/roamling-icon-decoder)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()")

# The browser link: the native host, the packed extension for Chromium's per-user install
# (`roamling --browser-extension install` finds it through FindExtensionFiles), the Firefox extension in Firefox's
# system scope, where Debian's Firefox ESR loads it unsigned for every profile, and the host's two manifests. Deferred
# to the end of the project, so the host's and the extension's targets exist whatever the order they were added in.
set(roamling_extension_out ${PROJECT_BINARY_DIR}/src/app/browser-extension)
set(roamling_firefox_xpi browser-link@roamling.example.xpi)
set(roamling_firefox_app "{ec8030f7-c20a-464f-9b0e-13a3a9e97384}")
function(roamling_install_browser_link)
    if(TARGET roamling-browser-host)
        set_target_properties(roamling-browser-host PROPERTIES INSTALL_RPATH "")
        install(TARGETS roamling-browser-host RUNTIME DESTINATION lib/roamling)
        # The manifests name the host where this install puts it: /usr/lib/roamling in the package. Chromium reads
        # system manifests from /etc, the Firefox family from <prefix>/lib/mozilla; an install elsewhere than /usr
        # keeps both under its prefix, so it never writes to /etc.
        install(CODE "
            set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
            if(prefix STREQUAL \"/usr\")
                set(etc /etc)
            else()
                set(etc \"\${prefix}/etc\")
            endif()
            set(chromium \"\$ENV{DESTDIR}\${etc}/chromium/native-messaging-hosts/roamling_browser_host.json\")
            set(firefox \"\$ENV{DESTDIR}\${prefix}/lib/mozilla/native-messaging-hosts/roamling_browser_host.json\")
            message(STATUS \"Installing: \${chromium}\")
            message(STATUS \"Installing: \${firefox}\")
            execute_process(COMMAND \"$<TARGET_FILE:roamling_host_manifests>\" \"${PROJECT_BINARY_DIR}/src/app\"
                                    \"\${prefix}/lib/roamling/roamling-browser-host\" \"\${chromium}\" \"\${firefox}\"
                            COMMAND_ERROR_IS_FATAL ANY)
            if(CMAKE_INSTALL_DO_STRIP)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                        \"\$ENV{DESTDIR}\${prefix}/lib/roamling/roamling-browser-host\"
                                COMMAND_ERROR_IS_FATAL ANY)
            endif()")
    endif()
    # The extension's pack target (named either way until the names settle).
    if(TARGET roamling_extension OR TARGET browser_extension)
        install(DIRECTORY ${roamling_extension_out}/chromium DESTINATION ${CMAKE_INSTALL_DATADIR}/roamling/browser-extension)
        install(FILES ${roamling_extension_out}/${roamling_firefox_xpi}
                DESTINATION ${CMAKE_INSTALL_DATADIR}/roamling/browser-extension)
        install(FILES ${roamling_extension_out}/roamling.crx DESTINATION ${CMAKE_INSTALL_DATADIR}/roamling)
        install(FILES ${roamling_extension_out}/${roamling_firefox_xpi}
                DESTINATION ${CMAKE_INSTALL_DATADIR}/mozilla/extensions/${roamling_firefox_app})
    endif()
    if(TARGET roamling-browser-host)
        # Files under /etc are the administrator's once installed: dpkg must know them as conffiles.
        file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles
             "/etc/chromium/native-messaging-hosts/roamling_browser_host.json\n")
        set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
    endif()
    include(CPack)
    # The .deb of this very tree: only the release build is the packaged one (hardened, optimised). It must carry
    # the browser link's pieces this build makes.
    if(ROAMLING_BUILD_TESTS AND CMAKE_BUILD_TYPE STREQUAL "Release")
        set(expect_host OFF)
        set(expect_extension OFF)
        if(TARGET roamling-browser-host)
            set(expect_host ON)
        endif()
        if(TARGET roamling_extension OR TARGET browser_extension)
            set(expect_extension ON)
        endif()
        add_test(NAME debian_package
                 COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                         -DSCRATCH=${PROJECT_BINARY_DIR}/package-check -DCMAKE_CPACK_COMMAND=${CMAKE_CPACK_COMMAND}
                         -DEXPECT_HOST=${expect_host} -DEXPECT_EXTENSION=${expect_extension}
                         -P ${PROJECT_SOURCE_DIR}/cmake/check_package.cmake)
        set_tests_properties(debian_package PROPERTIES LABELS package TIMEOUT 600 RESOURCE_LOCK roamling_install)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL roamling_install_browser_link)
# The manifests' path must be the installed one (/usr/lib/roamling), not the staging folder's: CPack installs with
# the real prefix under DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)

set(CPACK_PACKAGE_NAME roamling)
set(CPACK_PACKAGE_VENDOR "Roamling developers")
set(CPACK_PACKAGE_CONTACT "Roamling developers <roamling@roamling.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small always-on-top companion window for a web browser")
# Debian wants the long description in lines of under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "Roamling keeps a strip of picture buttons above all other windows that make
the browser show a favourite site, new sites, news, a web search or a new
mail message, two personal folders of links, and the list of pages the
browser showed while it watched. All settings live in one INI file, whose
starter is /usr/share/roamling/roamling.ini.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries as dpkg-shlibdeps finds them. On Debian 12 the X11 platform plugin, which Qt loads at run time, is
# part of libqt6gui6, so that dependency covers it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The agent drives one of these; any other browser is only started and handed pages. A Wayland session without
# XWayland needs Qt's Wayland plugin to open a window at all.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium | firefox-esr, qt6-wayland")
# include(CPack) runs at the end of roamling_install_browser_link, once every install rule exists.

if(ROAMLING_BUILD_TESTS)
    add_test(NAME install_layout
             COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DSCRATCH=${PROJECT_BINARY_DIR}/install-check
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_install.cmake)
    # Both install the tree, and an install writes its manifest into the build directory.
    set_tests_properties(install_layout PROPERTIES LABELS unit RESOURCE_LOCK roamling_install)
endif()
