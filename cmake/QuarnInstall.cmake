# Installation of the programs, with their manual pages, in one install component each (the
# components are the Debian packages of cmake/QuarnPackaging.cmake).

# Installed under a prefix other than /usr, a program gets a run path relative to its own
# location, so that it finds the library it was installed with also where the loader does not
# look; under /usr the library lies on the loader's own path and the programs get none.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(QUARN_PROGRAM_RPATH "")
else()
    file(RELATIVE_PATH _quarn_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
    set(QUARN_PROGRAM_RPATH "$ORIGIN/${_quarn_to_lib}")
endif()

find_program(QUARN_GZIP gzip REQUIRED)

# quarn_install_program(<target> COMPONENT <component>)
#
# Installs a program into the binary directory as part of <component>, with its manual page
# docs/man/<target>.1 (compressed) when there is one. With the tests, checks that the program
# answers --version with its name and the project's version, and --help with its usage.
function(quarn_install_program target)
    cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
    if(NOT ARG_COMPONENT)
        message(FATAL_ERROR "quarn_install_program(${target}): COMPONENT is missing")
    endif()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${QUARN_PROGRAM_RPATH}")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT ${ARG_COMPONENT})

    set(page ${PROJECT_SOURCE_DIR}/docs/man/${target}.1)
    if(EXISTS ${page})
        set(packed ${PROJECT_BINARY_DIR}/man/${target}.1.gz)
        add_custom_command(OUTPUT ${packed}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
            COMMAND ${QUARN_GZIP} -9 -n -c ${page} > ${packed}
            DEPENDS ${page} VERBATIM)
        add_custom_target(${target}_man ALL DEPENDS ${packed})
        install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
                COMPONENT ${ARG_COMPONENT})
    endif()

    if(QUARN_BUILD_TESTS)
        # Without a display: a program that started a window instead of answering would fail.
        add_test(NAME ${target}_version COMMAND ${target} --version)
        add_test(NAME ${target}_help COMMAND ${target} --help)
        string(REPLACE "." "\\." version "${PROJECT_VERSION}")
        set_tests_properties(${target}_version PROPERTIES
            PASS_REGULAR_EXPRESSION "^${target} ${version}\n")
        set_tests_properties(${target}_help PROPERTIES PASS_REGULAR_EXPRESSION "^usage: ${target} ")
        set_tests_properties(${target}_version ${target}_help PROPERTIES LABELS version
            ENVIRONMENT_MODIFICATION
            "DISPLAY=unset:;WAYLAND_DISPLAY=unset:;QT_QPA_PLATFORM=unset:")
    endif()
endfunction()
