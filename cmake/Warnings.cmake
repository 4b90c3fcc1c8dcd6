# Warnings are errors on the project's own targets. Applied as compile
# options of each target rather than through a linked interface target, so
# that nothing the exported targets refer to is left out of the export.
#
# GCC 12 reports -Wrestrict falsely inside std::string's operator+ at -O2 and
# above (a known bug of that release); that one warning is kept from failing
# optimised builds there.
function(kv_target_warnings)
  foreach(t ${ARGN})
    target_compile_options(${t} PRIVATE -Wall -Wextra -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
       AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${t} PRIVATE -Wno-error=restrict)
    endif()
  endforeach()
endfunction()
