# Installs the build into a scratch prefix and checks what a desktop needs from it:
#   cmake -DBUILD_DIR=<build> -DSCRATCH=<dir> -P check_install.cmake
# Each fault found is reported; the script fails when there is one.

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${SCRATCH}/usr
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
set(root ${SCRATCH}/usr)
set(faults "")

if(NOT EXISTS ${root}/bin/roamling)
    list(APPEND faults "no bin/roamling")
endif()
# The agent finds its page icon decoder beside it, or here.
if(NOT EXISTS ${root}/lib/roamling/roamling-icon-decoder)
    list(APPEND faults "no lib/roamling/roamling-icon-decoder")
endif()

# The theme looks an icon up by its directory's size, so a picture of another size shows blurred or cut.
foreach(size 16 32 48 64 128 256)
    set(png ${root}/share/icons/hicolor/${size}x${size}/apps/roamling.png)
    if(NOT EXISTS ${png})
        list(APPEND faults "no ${size}x${size} icon")
        continue()
    endif()
    file(READ ${png} ihdr OFFSET 16 LIMIT 8 HEX)
    math(EXPR expected "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" expected ${expected})
    string(LENGTH ${expected} digits)
    math(EXPR pad "8 - ${digits}")
    string(REPEAT "0" ${pad} zeros)
    string(TOLOWER "${zeros}${expected}${zeros}${expected}" expected)
    if(NOT ihdr STREQUAL expected)
        list(APPEND faults "${size}x${size} icon has IHDR size ${ihdr}")
    endif()
endforeach()

set(desktop ${root}/share/applications/example.roamling.Roamling.desktop)
if(EXISTS ${desktop})
    file(STRINGS ${desktop} entry)
    if(NOT "Exec=roamling" IN_LIST entry OR NOT "Icon=roamling" IN_LIST entry)
        list(APPEND faults "the .desktop entry does not start bin/roamling with the roamling icon")
    endif()
    find_program(validate desktop-file-validate)
    if(validate)
        execute_process(COMMAND ${validate} ${desktop} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(NOT rc EQUAL 0)
            list(APPEND faults "desktop-file-validate: ${out}")
        endif()
    endif()
else()
    list(APPEND faults "no .desktop entry")
endif()

# What a Debian package must carry besides the program; the package test checks their contents.
foreach(file share/metainfo/example.roamling.Roamling.metainfo.xml share/man/man1/roamling.1.gz
             share/doc/roamling/copyright share/doc/roamling/changelog.Debian.gz)
    if(NOT EXISTS ${root}/${file})
        list(APPEND faults "no ${file}")
    endif()
endforeach()

# The starter file must hold a name (or the agent ends at once) and no browser directory guessed at build time.
set(ini ${root}/share/roamling/roamling.ini)
if(EXISTS ${ini})
    file(STRINGS ${ini} lines)
    list(FILTER lines INCLUDE REGEX "^[ \t]*(MyName|Netscape)[ \t]*=|@")
    if(NOT lines MATCHES "MyName[ \t]*=[ \t]*[^ \t]" OR lines MATCHES "Netscape|@")
        list(APPEND faults "the starter settings file is not a first-run file: ${lines}")
    endif()
else()
    list(APPEND faults "no share/roamling/roamling.ini")
endif()

file(REMOVE_RECURSE ${SCRATCH})
if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "install check:\n  ${text}")
endif()
