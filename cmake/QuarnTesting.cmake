# quarn_add_peer(<name> <source>)
#
# Builds a helper process that a cross-process test suite starts (fork + exec).
function(quarn_add_peer name source)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE Quarn::quarn)
    quarn_set_warnings(${name})
endfunction()

# quarn_add_test(<name> SOURCES <files...> [LABELS <labels...>] [LIBS <libs...>] [TIMEOUT <s>]
#                [PEER <peer-target> <macro>] [INTERNAL])
#
# Builds one GoogleTest executable and registers it as one CTest test under the given labels.
# Label a suite "threaded" when it exercises concurrency: CI runs those suites again in a
# ThreadSanitizer build. PEER makes the suite depend on a helper process of quarn_add_peer and
# defines <macro> as that program's path. INTERNAL links the library's objects statically instead
# of the shared library, with its internal headers on the include path, to test unexported pieces.
function(quarn_add_test name)
    cmake_parse_arguments(ARG "INTERNAL" "TIMEOUT" "SOURCES;LABELS;LIBS;PEER" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set(library Quarn::quarn)
    if(ARG_INTERNAL)
        set(library quarn_internal)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${library} GTest::gtest GTest::gtest_main ${ARG_LIBS})
    quarn_set_warnings(${name})
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
    if(ARG_PEER)
        list(GET ARG_PEER 0 peer)
        list(GET ARG_PEER 1 macro)
        target_compile_definitions(${name} PRIVATE ${macro}="$<TARGET_FILE:${peer}>")
        add_dependencies(${name} ${peer})
    endif()
endfunction()
