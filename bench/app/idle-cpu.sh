#!/usr/bin/env bash
# CPU time and resident memory of the `earwise` window resting on the home
# screen (app-cpu.sh's "rest" scene):
#   bench/app/idle-cpu.sh EARWISE_BINARY [SECONDS]
# SDL_RENDER_DRIVER picks the renderer (software unless set).
exec "$(dirname "$0")/app-cpu.sh" "$1" rest "${2:-10}"
