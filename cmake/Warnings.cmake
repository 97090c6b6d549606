# One interface target that every Earwise target links: warnings, and the
# sanitizers in the test build.
add_library(earwise_options INTERFACE)
target_compile_options(earwise_options INTERFACE -Wall -Wextra -Wpedantic)
if(EARWISE_WERROR)
  target_compile_options(earwise_options INTERFACE -Werror)
endif()
# GCC 12 at -O3 reports overlapping copies inside std::string that cannot
# happen (its bug 105329, mended in GCC 13): off there, or a Release build
# would fail on correct string assignments.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(earwise_options INTERFACE -Wno-restrict)
endif()
if(EARWISE_SANITIZE)
  target_compile_options(earwise_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(earwise_options INTERFACE -fsanitize=address,undefined)
endif()
# What is shared across threads is marked in the code (platform/thread_safety.h);
# clang checks the marks.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(earwise_options INTERFACE -Wthread-safety)
endif()
# The app's threaded parts under ThreadSanitizer (scripts/tsan.sh).
if(EARWISE_TSAN)
  target_compile_options(earwise_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(earwise_options INTERFACE -fsanitize=thread)
endif()
# Fuzzing: everything with ASan and UBSan; coverage for the code under fuzz
# (the engine, the records and catalogs, the chord list), which is what
# guides the fuzzer. Clang 14 cannot add coverage to some coroutines ("Cannot
# represent a difference across sections"), and the screens' routines are not
# under fuzz anyway. Only the fuzz binaries link libFuzzer's main.
if(EARWISE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "EARWISE_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  set(covered earwise_platform earwise_core earwise_music earwise_host_net fuzz_records fuzz_catalogs fuzz_templates
      fuzz_picture fuzz_signin fuzz_jwt fuzz_request)
  target_compile_options(earwise_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined "$<$<IN_LIST:$<TARGET_PROPERTY:NAME>,${covered}>:-fsanitize=fuzzer-no-link>")
  target_link_options(earwise_options INTERFACE -fsanitize=address,undefined)
endif()

# Adds a GoogleTest executable and registers its tests with CTest.
include(GoogleTest)
# DISPLAY_LIBRARIES marks suites that start SDL (see host/desktop/no_leak_report.cpp).
# THREADS marks suites whose code runs on more than one thread: they are the
# ones scripts/tsan.sh runs under ThreadSanitizer (label "threads").
function(earwise_test name)
  cmake_parse_arguments(ARG "DISPLAY_LIBRARIES;THREADS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main earwise_options)
  if(ARG_DISPLAY_LIBRARIES AND EARWISE_SANITIZE)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/host/desktop/no_leak_report.cpp)
  endif()
  set(properties ENVIRONMENT "EARWISE_RESOURCES=${EARWISE_RESOURCES_DIR}")
  if(ARG_THREADS)
    list(APPEND properties LABELS threads)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
