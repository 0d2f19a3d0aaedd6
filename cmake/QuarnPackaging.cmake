# Debian packages with CPack (`cpack -G DEB` in a build configured with the "packages" preset):
# one package per install component, each with its copyright file and changelog in
# share/doc/<package>/.
#
#   Runtime      libquarn0       the shared library
#   Development  libquarn-dev    headers, link-time name, static library, CMake package, quarn.pc
#   Tzinfo       quarn-tzinfo    quarn-tzinfo
#   Cli          corvane-cli     corvane-cli
#   Dialog       corvane         corvane with its desktop entry and icons

set(quarn_components Runtime Development)
set(quarn_package_Runtime libquarn0)
set(quarn_package_Development libquarn-dev)
if(QUARN_BUILD_TOOLS)
    list(APPEND quarn_components Tzinfo)
    set(quarn_package_Tzinfo quarn-tzinfo)
endif()
if(QUARN_BUILD_SURVEY)
    list(APPEND quarn_components Cli)
    set(quarn_package_Cli corvane-cli)
endif()
if(QUARN_BUILD_DIALOG)
    list(APPEND quarn_components Dialog)
    set(quarn_package_Dialog corvane)
endif()

# The release's date comes from its entry in CHANGELOG.md, which must exist for the version.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_line
     REGEX "^## ${PROJECT_VERSION} - [0-9]+-[0-9]+-[0-9]+$")
if(NOT release_line MATCHES " - ([0-9-]+)$")
    message(FATAL_ERROR "CHANGELOG.md has no entry \"## ${PROJECT_VERSION} - YYYY-MM-DD\"")
endif()
set(QUARN_RELEASE_DATE ${CMAKE_MATCH_1})
execute_process(COMMAND date -u -R -d "${QUARN_RELEASE_DATE}"
    OUTPUT_VARIABLE QUARN_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
set(QUARN_MAINTAINER "Quarn developers <quarn-dev@quarn.example.org>")

configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in
    ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
set(changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND ${QUARN_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/packaging/changelog > ${changelog_gz}
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(quarn_package_changelog ALL DEPENDS ${changelog_gz})

foreach(component IN LISTS quarn_components)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${quarn_package_${component}}
        COMPONENT ${component})
endforeach()

if(QUARN_BUILD_DIALOG)
    set(icons ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor)
    install(FILES ${PROJECT_SOURCE_DIR}/survey/qt/corvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT Dialog)
    install(FILES ${PROJECT_SOURCE_DIR}/survey/qt/corvane.svg
        DESTINATION ${icons}/scalable/apps COMPONENT Dialog)
    install(FILES ${PROJECT_SOURCE_DIR}/survey/qt/corvane.png
        DESTINATION ${icons}/32x32/apps COMPONENT Dialog)
    foreach(size 16 24 48 64 128 256)
        install(FILES ${PROJECT_SOURCE_DIR}/survey/qt/corvane-${size}.png
            DESTINATION ${icons}/${size}x${size}/apps RENAME corvane.png COMPONENT Dialog)
    endforeach()
    find_program(QUARN_DESKTOP_FILE_VALIDATE desktop-file-validate)
    if(QUARN_BUILD_TESTS AND QUARN_DESKTOP_FILE_VALIDATE)
        add_test(NAME corvane_desktop_entry
            COMMAND ${QUARN_DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/survey/qt/corvane.desktop)
        set_tests_properties(corvane_desktop_entry PROPERTIES LABELS packaging)
    endif()
endif()

if(NOT PROJECT_IS_TOP_LEVEL)
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarn)
set(CPACK_PACKAGE_VENDOR "The Quarn developers")
set(CPACK_PACKAGE_CONTACT "${QUARN_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${quarn_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps runs in each component's staging directory; the programs' libquarn lies in the
# Runtime component's, beside it. Dependencies on libquarn0 come from the component dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ../Runtime${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Each package's description below begins with its own synopsis line. The project-wide summary
# stays empty: CPack would put it (project()'s DESCRIPTION) before every one of them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")

foreach(component IN LISTS quarn_components)
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${quarn_package_${component}})
endforeach()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The loader's cache is rebuilt through the ldconfig trigger (CPack's own postinst and postrm
# also call ldconfig).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/libquarn0/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Quarn general-purpose C++ utility library
Quarn is a utility library for Linux: threads, locks, events, shared memory,
task execution, files, date and time with time zones, string conversions,
Base64, bit sets, buffers, GUIDs, byte order, SEED and MD5, XML and a debug
log.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
set(dev_depends "libboost-dev")
if(QUARN_BUILD_STATIC)
    string(APPEND dev_depends ", libxml2-dev, libicu-dev")
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${dev_depends}")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Quarn general-purpose C++ utility library (development files)
Quarn is a utility library for Linux: threads, locks, events, shared memory,
task execution, files, date and time with time zones, string conversions,
Base64, bit sets, buffers, GUIDs, byte order, SEED and MD5, XML and a debug
log.
.
This package holds the headers (C++20), the static library, the CMake
package (find_package(Quarn)) and the pkg-config file.")

set(CPACK_DEBIAN_TZINFO_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TZINFO_DEPENDS Runtime)
set(CPACK_DEBIAN_TZINFO_PACKAGE_DEPENDS tzdata)
set(CPACK_COMPONENT_TZINFO_DESCRIPTION "Time-zone database as the Quarn library presents it
quarn-tzinfo lists the zones of the system's time-zone database in the
Windows model of the Quarn library, shows the current zone, converts UTC
times and prints how well the model holds each zone's real rules.")

set(CPACK_DEBIAN_CLI_PACKAGE_SECTION net)
set(CPACK_COMPONENT_CLI_DEPENDS Runtime)
set(CPACK_COMPONENT_CLI_DESCRIPTION "Video-analytics licence survey of IP cameras (terminal)
corvane-cli asks every camera of a device list for its video-analytics
licence over HTTP or HTTPS, at most ten at a time, shows the results as they
arrive and writes an HTML report, and CSV or JSON when asked.")

set(CPACK_DEBIAN_DIALOG_PACKAGE_SECTION net)
set(CPACK_COMPONENT_DIALOG_DEPENDS Runtime)
set(CPACK_DEBIAN_DIALOG_PACKAGE_DEPENDS hicolor-icon-theme)
set(CPACK_COMPONENT_DIALOG_DESCRIPTION "Video-analytics licence survey of IP cameras (desktop dialog)
corvane asks every camera of a device list for its video-analytics licence
over HTTP or HTTPS, at most ten at a time, shows the answers in a table with a
progress bar and exports an HTML report. It is a Qt 6 dialog.")

include(CPack)
