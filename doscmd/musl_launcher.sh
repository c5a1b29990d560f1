#!/bin/sh
# Compiles or links with musl in place of the build's C compiler:
#   musl_launcher.sh MUSL_GCC COMPILER ARGUMENTS...
# runs MUSL_GCC ARGUMENTS... (CMake's compiler and linker launcher for doscmd).
musl=$1
shift 2
exec "$musl" "$@"
