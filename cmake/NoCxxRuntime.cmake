# cmake -DProgram=FILE -P NoCxxRuntime.cmake: fails when the linked program
# FILE needs a shared library of the C++ run-time (libstdc++, or libgcc_s,
# which only unwinding for exceptions asks for), and removes FILE then, so
# that no later build takes it for up to date.
execute_process(COMMAND readelf -d ${Program} OUTPUT_VARIABLE Dynamic RESULT_VARIABLE Status)
if(NOT Status EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${Program}")
endif()
string(REGEX MATCHALL "Shared library: \\[(libstdc\\+\\+|libgcc_s)[^]]*\\]" Runtime "${Dynamic}")
if(Runtime)
  file(REMOVE ${Program})
  message(FATAL_ERROR "${Program} needs the C++ run-time (${Runtime}): the code it is built from must need "
    "nothing from it (see belkarn_runtime_free in cmake/ProgramBuild.cmake)")
endif()
