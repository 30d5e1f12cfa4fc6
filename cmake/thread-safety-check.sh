#!/bin/sh
# thread-safety-check.sh CLANG COMPILER ARGS... — the compiler launcher of
# cmake/OndrelThreadSafety.cmake: runs the compile (COMPILER ARGS...), then CLANG on the same
# translation unit, syntax only, with every warning off but the thread-safety analysis, as
# errors.
set -eu
clang="$1"
shift
"$@"
shift  # the compiler
set -- "$@" --end
while [ "$1" != --end ]; do
  case "$1" in
    -o | -MF | -MT | -MQ) shift 2 ;;
    -c | -MD | -MMD) shift ;;
    *) set -- "$@" "$1"; shift ;;
  esac
done
shift  # --end
exec "$clang" -fsyntax-only "$@" -Wno-unknown-warning-option -Wno-everything \
  -Wthread-safety -Werror=thread-safety
