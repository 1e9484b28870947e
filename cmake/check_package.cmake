# Builds the Debian package from an already built tree and checks it as Debian would:
#   cmake -DBUILD_DIR=<build> -DSCRATCH=<dir> -P check_package.cmake
# lintian must find nothing (no error, warning or info; overrides carry their reason), the AppStream metadata must
# validate, and the control fields must name what the program needs. Prints lintian's report either way.

cmake_minimum_required(VERSION 3.25)

foreach(tool cpack lintian dpkg-deb dpkg-shlibdeps appstreamcli)
    find_program(have_${tool} ${tool})
    if(NOT have_${tool})
        message(FATAL_ERROR "${tool} is missing: run scripts/install-deps")
    endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -G DEB -B ${SCRATCH}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB debs ${SCRATCH}/*.deb)
list(LENGTH debs count)
if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
    message(FATAL_ERROR "cpack failed:\n${out}")
endif()
set(faults "")

execute_process(COMMAND lintian --info --fail-on error,warning,info ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE report_err)
message("lintian ${debs}:\n${report}${report_err}(exit status ${rc})")
if(NOT rc EQUAL 0)
    list(APPEND faults "lintian found the findings above")
endif()

foreach(field Depends Recommends)
    execute_process(COMMAND dpkg-deb --field ${debs} ${field} OUTPUT_VARIABLE ${field} OUTPUT_STRIP_TRAILING_WHITESPACE)
endforeach()
message("Depends: ${Depends}\nRecommends: ${Recommends}")
# dpkg-shlibdeps found the Qt libraries (libqt6gui6 holds the X11 platform plugin too).
foreach(library libqt6widgets6 libqt6gui6)
    if(NOT Depends MATCHES "(^|, )${library} ")
        list(APPEND faults "Depends lacks ${library}")
    endif()
endforeach()
# The agent's sockets are its own: Qt Network would be loaded, with the Kerberos and proxy libraries it brings, at
# every start.
if(Depends MATCHES "libqt6network6")
    list(APPEND faults "Depends names libqt6network6: a program of the package links Qt Network")
endif()
if(NOT Recommends MATCHES "chromium" OR NOT Recommends MATCHES "firefox-esr")
    list(APPEND faults "Recommends names no browser the agent drives: ${Recommends}")
endif()

execute_process(COMMAND dpkg-deb -x ${debs} ${SCRATCH}/root RESULT_VARIABLE rc)
file(GLOB overrides ${SCRATCH}/root/usr/share/lintian/overrides/*)
foreach(file ${overrides})
    file(READ ${file} text)
    message("lintian overrides, with their reasons (${file}):\n${text}")
endforeach()

# The browser link: the host, both extensions where FindExtensionFiles and Firefox's system scope look, and the two
# host manifests naming the installed host. EXPECT_HOST / EXPECT_EXTENSION say which pieces this build has.
execute_process(COMMAND dpkg-deb -c ${debs} OUTPUT_VARIABLE listing)
# The page icons' decoder, which the agent starts from there.
set(wanted usr/lib/roamling/roamling-icon-decoder)
if(EXPECT_HOST)
    list(APPEND wanted usr/lib/roamling/roamling-browser-host
         usr/lib/mozilla/native-messaging-hosts/roamling_browser_host.json
         etc/chromium/native-messaging-hosts/roamling_browser_host.json)
endif()
if(EXPECT_EXTENSION)
    list(APPEND wanted
         "usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/browser-link@roamling.example.xpi"
         usr/share/roamling/roamling.crx usr/share/roamling/browser-extension/chromium/manifest.json
         usr/share/roamling/browser-extension/browser-link@roamling.example.xpi)
endif()
foreach(path ${wanted})
    string(FIND "${listing}" " ./${path}\n" at)
    if(at EQUAL -1)
        list(APPEND faults "the package lacks /${path}")
    endif()
endforeach()
if(EXPECT_HOST)
    set(chromium_id dnljkdeijkcbfgaicjbhciflbgnicnmf)
    foreach(pair "etc/chromium|allowed_origins|chrome-extension://${chromium_id}/"
                 "usr/lib/mozilla|allowed_extensions|browser-link@roamling.example")
        string(REPLACE "|" ";" pair "${pair}")
        list(GET pair 0 dir)
        list(GET pair 1 key)
        list(GET pair 2 allowed)
        set(file ${SCRATCH}/root/${dir}/native-messaging-hosts/roamling_browser_host.json)
        if(NOT EXISTS ${file})
            continue()
        endif()
        file(READ ${file} manifest)
        string(JSON host ERROR_VARIABLE bad GET "${manifest}" path)
        string(JSON name ERROR_VARIABLE bad_name GET "${manifest}" name)
        string(JSON first ERROR_VARIABLE bad_allowed GET "${manifest}" ${key} 0)
        if(bad OR bad_name OR bad_allowed OR NOT host STREQUAL "/usr/lib/roamling/roamling-browser-host"
           OR NOT name STREQUAL "roamling_browser_host" OR NOT first STREQUAL allowed)
            list(APPEND faults "/${dir}/native-messaging-hosts/roamling_browser_host.json is wrong:\n${manifest}")
        endif()
    endforeach()
    execute_process(COMMAND dpkg-deb --info ${debs} conffiles OUTPUT_VARIABLE conffiles ERROR_QUIET)
    if(NOT conffiles MATCHES "/etc/chromium/native-messaging-hosts/roamling_browser_host.json")
        list(APPEND faults "the Chromium host manifest in /etc is no conffile: '${conffiles}'")
    endif()
endif()

file(GLOB metainfo ${SCRATCH}/root/usr/share/metainfo/*.metainfo.xml)
if(metainfo)
    execute_process(COMMAND appstreamcli validate --no-net ${metainfo} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    message("appstreamcli validate:\n${out}")
    if(NOT rc EQUAL 0)
        list(APPEND faults "appstreamcli rejects the metadata")
    endif()
    # The metadata is found through its id, which must be the .desktop file's name.
    file(READ ${metainfo} xml)
    string(REGEX MATCH "<id>([^<]+)</id>" id "${xml}")
    if(NOT EXISTS ${SCRATCH}/root/usr/share/applications/${CMAKE_MATCH_1}.desktop)
        list(APPEND faults "no .desktop file for the AppStream id ${CMAKE_MATCH_1}")
    endif()
else()
    list(APPEND faults "no AppStream metadata in /usr/share/metainfo")
endif()

if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "package check:\n  ${text}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
