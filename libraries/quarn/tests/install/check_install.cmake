# Installs the build tree into a scratch prefix, then builds and runs a consumer project against
# it through find_package(Quarn) and through pkg-config, and checks the exported symbols.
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
