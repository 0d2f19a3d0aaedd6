# quarn_set_warnings(<target>): the project's warning set, errors when QUARN_WERROR is on.
function(quarn_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                           -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused
                           -Woverloaded-virtual -Wnull-dereference -Wformat=2)
    if(QUARN_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
