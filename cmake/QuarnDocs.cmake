# The API reference: `cmake --build <dir> --target docs` writes <dir>/docs/html/index.html from
# the doc comments of the public headers and the guides of docs/; an undocumented public
# declaration fails the build. Without Doxygen at configure time the target fails, saying so.
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
    add_custom_target(docs
        COMMAND ${CMAKE_COMMAND} -E echo
            "docs: Doxygen is missing; install it (apt-get install doxygen) and configure again"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
    return()
endif()

set(DOXYGEN_PROJECT_NAME Quarn)
set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
set(DOXYGEN_PROJECT_BRIEF "General-purpose C++20 utility library for Linux")
set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${PROJECT_SOURCE_DIR}/docs/index.md)
set(DOXYGEN_STRIP_FROM_PATH ${PROJECT_SOURCE_DIR}/libraries/quarn/include
    ${PROJECT_BINARY_DIR}/libraries/quarn/include ${PROJECT_SOURCE_DIR})
set(DOXYGEN_STRIP_FROM_INC_PATH ${PROJECT_SOURCE_DIR}/libraries/quarn/include
    ${PROJECT_BINARY_DIR}/libraries/quarn/include)
set(DOXYGEN_EXAMPLE_PATH ${PROJECT_SOURCE_DIR}/examples)
set(DOXYGEN_EXTRACT_ALL NO)
set(DOXYGEN_EXTRACT_PRIVATE NO)
set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
set(DOXYGEN_WARN_NO_PARAMDOC NO)
set(DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)
set(DOXYGEN_DISTRIBUTE_GROUP_DOC YES)
set(DOXYGEN_MACRO_EXPANSION YES)
set(DOXYGEN_PREDEFINED "QUARN_API=")
set(DOXYGEN_HAVE_DOT NO)
set(DOXYGEN_GENERATE_LATEX NO)
set(DOXYGEN_QUIET YES)
set(DOXYGEN_FULL_PATH_NAMES YES)
file(GLOB guides ${PROJECT_SOURCE_DIR}/docs/*.md)
doxygen_add_docs(docs
    ${PROJECT_SOURCE_DIR}/libraries/quarn/include/quarn
    ${PROJECT_BINARY_DIR}/libraries/quarn/include/quarn/version.h
    ${guides}
    COMMENT "API reference in ${PROJECT_BINARY_DIR}/docs/html")
