# Clang's thread-safety analysis (-Wthread-safety, the annotations of host/model/Locking.h and
# utils/ThreadAnnotations.h) for targets that GCC compiles.
#
# The analysis is clang's alone, and the one clang build of the test command (the fuzz preset)
# may be skipped. So in every GCC build with the tests and without sanitizers (release and
# debug; the release build always runs in scripts/test.sh) each source of a checked target is
# compiled a second time, right after GCC compiles it, by `clang++ -fsyntax-only` with the same
# command line: a thread-safety warning fails that compile, and so the build. Syntax only (no
# code, no optimization), it costs a fraction of GCC's compile of the same file
# (docs/ARCHITECTURE.md). The launcher is cmake/thread-safety-check.sh. A build without the
# tests (debian/rules makes packages that way) does not check and needs no clang.
#
# ondrel_check_thread_safety(<target>)
find_program(ONDREL_CLANG_FOR_ANALYSIS NAMES clang++-14 clang++)
set(_ondrel_analysis OFF)
if(ONDREL_BUILD_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT ONDREL_SANITIZE
   AND NOT CMAKE_CROSSCOMPILING)
  if(NOT ONDREL_CLANG_FOR_ANALYSIS)
    message(FATAL_ERROR "clang++ (clang-14) is needed for the thread-safety analysis of the host")
  endif()
  set(_ondrel_analysis ON)
endif()
set(ONDREL_THREAD_SAFETY_ANALYSIS ${_ondrel_analysis} CACHE INTERNAL "")

function(ondrel_check_thread_safety target)
  if(ONDREL_THREAD_SAFETY_ANALYSIS)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                 ${PROJECT_SOURCE_DIR}/cmake/thread-safety-check.sh ${ONDREL_CLANG_FOR_ANALYSIS})
  endif()
endfunction()
