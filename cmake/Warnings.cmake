# Warnings are errors in our own code; call on every target we own.
function(vantrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  # GCC 12 at -O3 (the Release type) reports -Wrestrict on the memcpy that libstdc++ inlines
  # into ordinary std::string appends, inserts and replaces ("accessing 9223372036854775810 or
  # more bytes ... may overlap"): a known false positive of GCC 12, gone in GCC 13, which no
  # rewrite of one call keeps away from the next. The warning stays on for GCC 12 in every
  # other build type, where it does not misfire, and for every other compiler.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
endfunction()
