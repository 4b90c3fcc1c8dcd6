# Installs BUILD_DIR under WORK_DIR/prefix, then builds and runs the consumer
# against that prefix with find_package and with pkg-config, and runs the
# installed kvmodel. Fails on the first step that does not work.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_consumer_output what)
  if(NOT out MATCHES "^consumer: 1 \"Installed part\" indexed 1\n$")
    message(FATAL_ERROR "${what}: unexpected output:\n${out}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f include/kestrelmodel/Model/KvObj.h include/kestrelmodel/host/Database/DbNode.h
          ${LIBDIR}/cmake/KestrelModel/KestrelModelConfig.cmake
          ${LIBDIR}/cmake/KestrelModel/KestrelModelConfigVersion.cmake
          ${LIBDIR}/pkgconfig/kestrelmodel.pc)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# find_package
run("configure the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON)
run("build the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run("run the consumer" ${WORK_DIR}/build/consumer)
expect_consumer_output("find_package consumer")

# pkg-config
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is not installed (scripts/deps.sh installs it)")
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run("pkg-config" ${PKG_CONFIG} --cflags --libs kestrelmodel)
string(STRIP "${out}" flags)
if(NOT flags MATCHES "-lkestrelmodel" OR NOT flags MATCHES "-lkvhost" OR NOT flags MATCHES "-I[^ ]*/include")
  message(FATAL_ERROR "pkg-config gives unexpected flags: ${flags}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run("build the consumer with pkg-config" ${CXX} -std=c++20 ${CONSUMER_DIR}/main.cpp ${flags}
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/consumer-pc)
run("run the pkg-config consumer" ${WORK_DIR}/consumer-pc)
expect_consumer_output("pkg-config consumer")

# The installed command finds its libraries from where it lies.
if(WITH_KVMODEL)
  run("installed kvmodel" ${prefix}/${BINDIR}/kvmodel --version)
endif()

# The PostgreSQL store, found as the component pg.
run("configure the pg consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR}-pg -B ${WORK_DIR}/build-pg -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON)
run("build the pg consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/build-pg)
run("run the pg consumer" ${WORK_DIR}/build-pg/consumer-pg)
if(NOT out STREQUAL "consumer-pg: postgresql:pg:team#parts\n")
  message(FATAL_ERROR "pg consumer: unexpected output:\n${out}")
endif()
