# quarn_install_program(<target>)
#
# Installs a program into the binary directory with a run path relative to its own location, so
# that it finds the library it was installed with under any prefix, also one that is not on the
# loader's search path.
function(quarn_install_program target)
    file(RELATIVE_PATH to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
