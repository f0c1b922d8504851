# PHOTOSTAMP_HARDENING: the usual Debian hardening of programs, applied to
# everything the build compiles and links (the libraries are position
# independent too, so programs built against them can be PIE).
#   -D_FORTIFY_SOURCE=2        checked forms of memcpy, sprintf, read … where
#                              the compiler knows the buffer size (needs -O)
#   -fstack-protector-strong   a canary in every function with a local array
#   -fPIE / -pie               executables load at a random address
#   -Wl,-z,relro,-z,now        relocations resolved at start-up, then read-only
if(NOT PHOTOSTAMP_HARDENING)
  return()
endif()
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# -U first: a compiler that already defines it would otherwise warn of a redefinition.
add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
add_link_options(-Wl,-z,relro,-z,now)
