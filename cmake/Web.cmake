# The web app: the engine, the app's layers and the SDL host code compiled
# to WebAssembly with Debian's Emscripten (scripts/web.sh build runs this).
# The libraries come from host/web/deps.sh, built from Debian's source
# packages into EARWISE_WEB_DEPS; its pkg-config files stand in for the
# system's, so the host folders find SDL2, SDL2_ttf, SDL2_image and
# SDL2_mixer as they do on the desktop.
set(EARWISE_WEB_DEPS "" CACHE PATH "The prefix host/web/deps.sh built the libraries into")
if(NOT EXISTS "${EARWISE_WEB_DEPS}/lib/libSDL2.a")
  message(FATAL_ERROR "EARWISE_WEB_DEPS (${EARWISE_WEB_DEPS}) holds no libraries: run host/web/deps.sh")
endif()
set(ENV{PKG_CONFIG_LIBDIR} "${EARWISE_WEB_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
list(APPEND CMAKE_FIND_ROOT_PATH "${EARWISE_WEB_DEPS}")
find_package(PkgConfig REQUIRED)

# Exceptions carry the app's errors (a broken template, a bad record), so
# they are caught in the browser too.
target_compile_options(earwise_options INTERFACE -fexceptions)
target_link_options(earwise_options INTERFACE -fexceptions)

# What the libc++ of Debian's Emscripten lacks, in a folder only this build reads.
target_include_directories(earwise_options SYSTEM BEFORE INTERFACE ${CMAKE_SOURCE_DIR}/cmake/web-compat)
target_compile_options(earwise_options INTERFACE -Wno-deprecated-experimental-coroutine)

add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${EARWISE_WEB_DEPS}/include")
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
add_library(SQLite::SQLite3 STATIC IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES IMPORTED_LOCATION "${EARWISE_WEB_DEPS}/lib/libsqlite3.a"
  INTERFACE_INCLUDE_DIRECTORIES "${EARWISE_WEB_DEPS}/include")

set(EARWISE_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/resources)
add_subdirectory(platform)
add_subdirectory(host)
foreach(layer core music keyboard ui screens cloud app)
  add_subdirectory(${layer})
endforeach()
