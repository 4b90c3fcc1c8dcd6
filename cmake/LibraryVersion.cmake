# The version of a shared library's file and its SONAME. While the version is
# 0.x every minor release may break the interface, so the SONAME carries the
# minor number too (libkestrelmodel.so.0.1); from 1.0 on the major alone.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(KV_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(KV_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

function(kv_library_version target)
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${KV_SOVERSION})
endfunction()
