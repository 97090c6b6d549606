# The usual hardening of a Debian binary, for everything the app builds:
# stack protector and stack clash checks, all relocations resolved at start
# and then read-only (RELRO + BIND_NOW), position independent executables
# (ASLR), and in optimised builds without sanitizers the checked variants of
# the C library's string and memory functions (FORTIFY level 3, which also
# checks sizes known only at run time). The figures before and after are in
# the README; none moved measurably.
option(EARWISE_HARDEN "Build with the hardening flags" ON)
if(EARWISE_HARDEN AND NOT EARWISE_FUZZ)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  target_compile_options(earwise_options INTERFACE -fstack-protector-strong -fstack-clash-protection)
  target_link_options(earwise_options INTERFACE -Wl,-z,relro -Wl,-z,now)
  if(NOT EARWISE_SANITIZE AND NOT EARWISE_SYNC_TSAN AND NOT EARWISE_TSAN)
    target_compile_options(earwise_options INTERFACE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3>)
  endif()
endif()
