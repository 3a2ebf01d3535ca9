# How the programs are compiled and linked. This file is the one place for
# the choices that change what an installed program is: the hardening flags
# and whether the C++ run-time is linked into the programs.
#
#   BELKARN_HARDEN              the usual distribution hardening (default ON):
#                               -fstack-protector-strong, stack-clash and CET
#                               protection, _FORTIFY_SOURCE=2 in optimised
#                               builds (it needs the optimiser), PIE, and full
#                               RELRO (-z relro -z now)
#   BELKARN_STATIC_CXX_RUNTIME  link libstdc++ and libgcc into the programs
#                               (default OFF): for a self-contained tarball
#                               that runs where no libstdc++ of the same age
#                               is installed. A Debian package leaves it off:
#                               the system's libstdc++ takes security updates,
#                               a copy linked in does not.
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

# belkarn_program(target [RECORD]): what every installed program gets at
# link time. RECORD, for the program that carries the configuration record:
# its symbol stays in the dynamic symbol table, which stripping keeps, so
# that belkarn-admin finds the record in the installed (stripped) file.
function(belkarn_program target)
  cmake_parse_arguments(PARSE_ARGV 1 Program "RECORD" "" "")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  if(Program_RECORD)
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=ConfigBlock)
  endif()
  if(BELKARN_STATIC_CXX_RUNTIME AND NOT BELKARN_SANITIZE AND NOT BELKARN_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
