function(ondrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  # The locking rules that utils/ThreadAnnotations.h writes down, checked wherever clang builds
  # (the fuzz preset builds the whole library and the desktop layer with it).
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
  # GCC 12 reports -Wrestrict inside std::string's own code for ordinary concatenations at -O2
  # and above (GCC bug 105651, fixed in 13); the diagnostic says nothing about our code there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
  endif()
endfunction()
