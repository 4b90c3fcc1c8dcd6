# Warnings are errors on the project's own targets. Applied as compile
# options of each target rather than through a linked interface target, so
# that nothing the exported targets refer to is left out of the export.
function(kv_target_warnings)
  foreach(t ${ARGN})
    target_compile_options(${t} PRIVATE -Wall -Wextra -Werror)
  endforeach()
endfunction()
