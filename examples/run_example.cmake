# Runs one example with TMPDIR set to an emptied directory of its own and TZDIR to the given zone
# data (TZ=UTC), and fails when the example fails. Inputs: PROGRAM, SCRATCH, TZDIR.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(ENV{TMPDIR} "${SCRATCH}")
set(ENV{TZDIR} "${TZDIR}")
set(ENV{TZ} UTC)
execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} failed: ${rc}")
endif()
