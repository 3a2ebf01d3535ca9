# How the programs are compiled and linked. This file is the one place for
# the choices that change what an installed program is: the hardening flags,
# what the shell may load, and whether the C++ run-time is linked into the
# programs.
#
#   BELKARN_HARDEN              the usual distribution hardening (default ON):
#                               -fstack-protector-strong, stack-clash and CET
#                               protection, _FORTIFY_SOURCE=2 in optimised
#                               builds (it needs the optimiser), PIE, and full
#                               RELRO (-z relro -z now)
#   BELKARN_STATIC_CXX_RUNTIME  link libstdc++ and libgcc into every program
#                               that uses them (default OFF): for a
#                               self-contained tarball that runs where no
#                               libstdc++ of the same age is installed.
#
# Whatever the option, the shell needs no C++ run-time at all and the
# interpreter always has it linked in (see belkarn_program). The interpreter
# starts once for every command line, and loading libstdc++ (with libm and
# libgcc_s) costs each start about 0.7 ms, far more than all its own work
# and most of what dash takes to start and run /bin/true. Linked in, only the pieces
# it uses come along (operator new and delete, the exception support, the
# string and container members the library keeps out of line), and like the
# rest of the program they take a library fix with the next build; the
# system's libstdc++ keeps serving belkarn-admin, whose start is no hot path.
option(BELKARN_HARDEN "Compile and link with the usual distribution hardening" ON)
option(BELKARN_STATIC_CXX_RUNTIME "Link the C++ run-time into the programs" OFF)

if(BELKARN_HARDEN)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection
    -Wformat -Werror=format-security
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()

# belkarn_runtime_free(library...): code that needs nothing from the C++
# run-time library: no exceptions (a failure is a DOS error or the run-time
# error report where it occurs), inline texts instead of containers. Every
# module the shell is built from is such code, so that the shell loads only
# the C library at start-up (see NO_CXX_RUNTIME below).
function(belkarn_runtime_free)
  foreach(library ${ARGN})
    target_compile_options(${library} PRIVATE -fno-exceptions)
  endforeach()
endfunction()

# belkarn_program(target [RECORD] [NO_CXX_RUNTIME] [STATIC_CXX_RUNTIME]): what every installed
# program gets at link time. RECORD, for the program that carries the
# configuration record: its symbol stays in the dynamic symbol table, which
# stripping keeps, so that belkarn-admin finds the record in the installed
# (stripped) file. NO_CXX_RUNTIME: the program's own code needs nothing
# from the C++ run-time, and the build fails when the linked program needs
# libstdc++ after all (it would load it, and libm and libgcc_s with it, at
# every start). The sanitizers' run-times bring the C++ one, so their builds
# are not checked. STATIC_CXX_RUNTIME: libstdc++ and libgcc are linked in
# (outside the sanitizer and fuzzing builds, whose run-times need the shared
# ones), as BELKARN_STATIC_CXX_RUNTIME has it for every program.
function(belkarn_program target)
  cmake_parse_arguments(PARSE_ARGV 1 Program "RECORD;NO_CXX_RUNTIME;STATIC_CXX_RUNTIME" "" "")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  if(Program_RECORD)
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=ConfigBlock)
  endif()
  if(Program_NO_CXX_RUNTIME)
    target_compile_options(${target} PRIVATE -fno-exceptions)
    if(NOT BELKARN_SANITIZE AND NOT BELKARN_FUZZ)
      add_custom_command(TARGET ${target} POST_BUILD VERBATIM
        COMMAND ${CMAKE_COMMAND} -DProgram=$<TARGET_FILE:${target}> -P ${PROJECT_SOURCE_DIR}/cmake/NoCxxRuntime.cmake)
    endif()
    return()
  endif()
  if((Program_STATIC_CXX_RUNTIME OR BELKARN_STATIC_CXX_RUNTIME) AND NOT BELKARN_SANITIZE AND NOT BELKARN_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
