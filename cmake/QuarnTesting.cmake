# quarn_add_test(<name> SOURCES <files...> [LABELS <labels...>] [LIBS <libs...>] [TIMEOUT <s>])
#
# Builds one GoogleTest executable and registers it as one CTest test under the given labels.
# Label a suite "threaded" when it exercises concurrency: CI runs those suites again in a
# ThreadSanitizer build.
function(quarn_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LABELS;LIBS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Quarn::quarn GTest::gtest GTest::gtest_main
                          ${ARG_LIBS})
    quarn_set_warnings(${name})
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
