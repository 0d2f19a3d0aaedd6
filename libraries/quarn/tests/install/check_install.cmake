# Installs the build tree into a scratch prefix, runs the installed programs from there, builds and
# runs a consumer project against it through find_package(Quarn) and through pkg-config, and
# checks the exported symbols.
# Inputs: BUILD_DIR, CONSUMER_DIR, WORK_DIR, LIBRARY.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}\n${out}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# The installed programs find the installed library through their own run path: the prefix is on
# no search path of the loader, and the build tree's library is out of reach.
unset(ENV{LD_LIBRARY_PATH})
file(GLOB programs "${prefix}/bin/*")
if(NOT programs)
    message(FATAL_ERROR "nothing installed in ${prefix}/bin")
endif()
find_program(LDD ldd REQUIRED)
foreach(program IN LISTS programs)
    run(${LDD} "${program}")
    if(run_output MATCHES "not found")
        message(FATAL_ERROR "${program} misses libraries:\n${run_output}")
    endif()
    string(REGEX MATCH "libquarn[^ ]* => ([^ ]+)" quarn_line "${run_output}")
    if(NOT CMAKE_MATCH_1 MATCHES "^${prefix}/")
        message(FATAL_ERROR "${program} loads libquarn from outside the prefix: ${quarn_line}")
    endif()
endforeach()
if(EXISTS "${prefix}/bin/corvane-cli")
    run("${prefix}/bin/corvane-cli" --help)
endif()
run("${prefix}/bin/quarn-tzinfo" current)
run(${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${WORK_DIR}/consumer" "-DCMAKE_PREFIX_PATH=${prefix}"
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build "${WORK_DIR}/consumer")
run("${WORK_DIR}/consumer/consumer")

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
    file(GLOB_RECURSE pc_files "${prefix}/*/quarn.pc")
    list(GET pc_files 0 pc_file)
    get_filename_component(pc_dir "${pc_file}" DIRECTORY)
    set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
    run(${PKG_CONFIG} --modversion quarn)
    string(STRIP "${run_output}" version)
    if(NOT version STREQUAL "0.1.1")
        message(FATAL_ERROR "quarn.pc reports version '${version}'")
    endif()
endif()

# Every exported symbol belongs to the Quarn namespace.
find_program(NM nm REQUIRED)
find_program(CXXFILT c++filt REQUIRED)
run(${NM} -D --defined-only --format=posix "${LIBRARY}")
string(REPLACE "\n" ";" lines "${run_output}")
foreach(line IN LISTS lines)
    string(REGEX MATCH "^[^ @]+" symbol "${line}")
    if(NOT symbol OR symbol STREQUAL "QUARN_0")
        continue()
    endif()
    execute_process(COMMAND ${CXXFILT} "${symbol}" OUTPUT_VARIABLE demangled
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT demangled MATCHES "Quarn::")
        message(FATAL_ERROR "libquarn exports a symbol outside the interface: ${demangled}")
    endif()
endforeach()
