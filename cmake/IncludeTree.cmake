# The one include prefix: every header of the project is included as
# <kestrelmodel/...>, in the project as in an installed tree, so no folder of
# ours (Model/, Database/) can collide with an application's own. In the
# build tree the prefix is a folder of links to the source folders:
#   kestrelmodel/<Model|Modify|Create|Database|Traverse> -> src/<folder>
#   kestrelmodel/host                                    -> host/
#   kestrelmodel/pg                                      -> pg/
#   kestrelmodel/<Header>.h                              -> src/<Header>.h
# (the top-level headers of src/: the front door).
# The install rules lay the headers out the same way (cmake/Install.cmake).
set(KV_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/include)
set(kv_prefix_dir ${KV_INCLUDE_ROOT}/kestrelmodel)
file(MAKE_DIRECTORY ${kv_prefix_dir})
file(GLOB kv_src_entries LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/*)
set(kv_links host=${PROJECT_SOURCE_DIR}/host pg=${PROJECT_SOURCE_DIR}/pg)
foreach(entry ${kv_src_entries})
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${entry} OR entry MATCHES "\\.h$")
    list(APPEND kv_links ${entry}=${PROJECT_SOURCE_DIR}/src/${entry})
  endif()
endforeach()
# Links of headers or folders that are no longer there go first.
file(GLOB kv_old_links LIST_DIRECTORIES true ${kv_prefix_dir}/*)
foreach(link ${kv_old_links})
  if(IS_SYMLINK ${link})
    file(REMOVE ${link})
  endif()
endforeach()
foreach(entry ${kv_links})
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 name)
  list(GET pair 1 target)
  # Made anew at each configure, so a moved source tree never leaves a stale link.
  file(REMOVE ${kv_prefix_dir}/${name})
  file(CREATE_LINK ${target} ${kv_prefix_dir}/${name} SYMBOLIC)
endforeach()
