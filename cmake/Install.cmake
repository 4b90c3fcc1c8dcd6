# Installation: the headers of src/ (include/kestrelmodel) and host/
# (include/kestrelmodel/host), both libraries (shared, or static with
# BUILD_SHARED_LIBS=OFF), the kvmodel command, a CMake package
# (find_package(KestrelModel CONFIG [COMPONENTS kestrelmodel kvhost]) gives
# KestrelModel::kestrelmodel, which brings KestrelModel::kvhost), a pkg-config
# file, and the licence with the documents. Everything installed is
# relocatable: `cmake --install <build> --prefix <dir>` works for any <dir>.
include(CMakePackageConfigHelpers)

set(KV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KestrelModel)
set(KV_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# One include root, include/, with every header under kestrelmodel/: the
# library's folders and its top-level headers (the front door
# kestrelmodel/KestrelModel.h) directly, the host framework's under
# kestrelmodel/host.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrelmodel
  COMPONENT development FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrelmodel/host
  COMPONENT development FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/pg/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrelmodel/pg
  COMPONENT development FILES_MATCHING PATTERN "*.h" PATTERN tests EXCLUDE)

# The library finds the host library beside itself, the command finds both.
set_target_properties(kvhost kestrelmodel kestrelmodel_pg PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS kvhost kestrelmodel EXPORT KestrelModelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
if(TARGET kvmodel)
  file(RELATIVE_PATH kv_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(kvmodel PROPERTIES INSTALL_RPATH "$ORIGIN/${kv_bin_to_lib}")
  install(TARGETS kvmodel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  # Its manual page, its bash completion where bash-completion looks, its guide.
  install(FILES ${KV_KVMODEL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/kvmodel-completion.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kvmodel COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/kvmodel.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endif()

# The PostgreSQL store is a component of its own (find_package(KestrelModel
# COMPONENTS pg) gives KestrelModel::pg): an application that does not ask
# for it needs no libpq.
install(TARGETS kestrelmodel_pg EXPORT KestrelModelPgTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

# The licence beside the documents (share/doc/KestrelModel).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development FILES_MATCHING PATTERN "*.md")

install(EXPORT KestrelModelTargets NAMESPACE KestrelModel::
  DESTINATION ${KV_INSTALL_CMAKEDIR} COMPONENT development)
install(EXPORT KestrelModelPgTargets NAMESPACE KestrelModel::
  DESTINATION ${KV_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KestrelModelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KestrelModelConfig.cmake
  INSTALL_DESTINATION ${KV_INSTALL_CMAKEDIR})
# 0.x releases make no promise across minor versions.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KestrelModelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KestrelModelConfig.cmake ${PROJECT_BINARY_DIR}/KestrelModelConfigVersion.cmake
  DESTINATION ${KV_INSTALL_CMAKEDIR} COMPONENT development)

# The .pc file finds its prefix from where it lies, so it stays right
# whatever prefix the install is given.
file(RELATIVE_PATH kv_pc_to_prefix /${KV_INSTALL_PKGCONFIGDIR} /)
string(REGEX REPLACE "/$" "" kv_pc_to_prefix "${kv_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kestrelmodel.pc.in ${PROJECT_BINARY_DIR}/kestrelmodel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kestrelmodel.pc
  DESTINATION ${KV_INSTALL_PKGCONFIGDIR} COMPONENT development)
