# quarn_set_warnings(<target>): the project's warning set, errors when QUARN_WERROR is on.
function(quarn_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                           -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused
                           -Woverloaded-virtual -Wnull-dereference -Wformat=2)
    # GCC 12 at -O3 reports overlapping copies inside std::string's operator+ that cannot happen
    # (GCC bug 105329, fixed in GCC 13); the warning stays on in every other build.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
    endif()
    if(QUARN_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
