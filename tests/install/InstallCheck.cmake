# Installs BUILD_DIR under WORK_DIR/prefix, then builds and runs the consumer
# against that prefix with find_package and with pkg-config, and runs the
# installed kvmodel and the installed Python package. Fails on the first step
# that does not work.
#
# With STATIC=ON the project (SOURCE_DIR) is first configured and built anew
# with BUILD_SHARED_LIBS=OFF in WORK_DIR/build-static, and that build is the
# one installed: the consumers must then link static libraries, and no shared
# library may be installed.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_output what regex)
  if(NOT out MATCHES "${regex}")
    message(FATAL_ERROR "${what}: unexpected output:\n${out}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

if(STATIC)
  set(BUILD_DIR ${WORK_DIR}/build-static)
  if(WITH_PYTHON)
    set(python_args -DKV_BUILD_PYTHON=ON -DPython3_EXECUTABLE=${PYTHON} -DKV_PYTHON_INSTALL_DIR=${PYTHON_DIR})
  else()
    set(python_args -DKV_BUILD_PYTHON=OFF)
  endif()
  run("configure the static build" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Debug -DBUILD_SHARED_LIBS=OFF
      -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF -DKV_BUILD_TOOLS=OFF -DKV_BUILD_EXAMPLES=OFF ${python_args})
  run("build the static libraries" ${CMAKE_COMMAND} --build ${BUILD_DIR})
endif()

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f include/kestrelmodel/KestrelModel.h include/kestrelmodel/Export/KvExport.h include/kestrelmodel/Model/KvObj.h
          include/kestrelmodel/host/Database/DbNode.h include/kestrelmodel/host/KvHostExport.h
          share/doc/KestrelModel/LICENSE share/doc/KestrelModel/README.md share/doc/KestrelModel/api.md
          ${LIBDIR}/cmake/KestrelModel/KestrelModelConfig.cmake
          ${LIBDIR}/cmake/KestrelModel/KestrelModelConfigVersion.cmake
          ${LIBDIR}/pkgconfig/kestrelmodel.pc)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(READ ${prefix}/share/doc/KestrelModel/LICENSE licence)
if(NOT licence MATCHES "Apache License[ \n]+Version 2.0")
  message(FATAL_ERROR "the installed LICENSE is not the Apache License 2.0")
endif()

file(GLOB shared_libs ${prefix}/${LIBDIR}/lib*.so*)
if(STATIC)
  if(shared_libs)
    message(FATAL_ERROR "a static build installed shared libraries: ${shared_libs}")
  endif()
  foreach(lib kestrelmodel kvhost)
    if(NOT EXISTS ${prefix}/${LIBDIR}/lib${lib}.a)
      message(FATAL_ERROR "a static build did not install lib${lib}.a")
    endif()
  endforeach()
else()
  # While the version is 0.x the SONAME carries the minor version.
  foreach(lib kestrelmodel kvhost)
    run("read the SONAME of lib${lib}" ${READELF} -d ${prefix}/${LIBDIR}/lib${lib}.so)
    expect_output("SONAME of lib${lib}" "SONAME[^\n]*\\[lib${lib}\\.so\\.0\\.1\\]")
  endforeach()
endif()

# find_package, with both components asked for by name.
run("configure the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON)
run("build the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run("run the consumer" ${WORK_DIR}/build/consumer ${WORK_DIR}/consumer.kvdb)
set(consumer_output "${out}")
file(READ ${CONSUMER_DIR}/expected.txt consumer_expected)
if(NOT consumer_output STREQUAL consumer_expected)
  message(FATAL_ERROR "find_package consumer: unexpected output:\n${consumer_output}\nexpected:\n${consumer_expected}")
endif()
run("run the host consumer" ${WORK_DIR}/build/host_consumer)
expect_output("host consumer" "^host consumer: database [0-9]+ holds 0\n$")

# An unknown component fails a required search.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build-bad -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON
    -DKV_COMPONENTS=nonesuch
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "KestrelModel_FOUND to FALSE")
  message(FATAL_ERROR "asking for the component nonesuch did not fail (${rc}):\n${err}")
endif()

# pkg-config
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is not installed (scripts/deps.sh installs it)")
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run("pkg-config" ${PKG_CONFIG} --cflags --libs kestrelmodel)
string(STRIP "${out}" flags)
if(NOT flags MATCHES "-lkestrelmodel" OR NOT flags MATCHES "-lkvhost" OR NOT flags MATCHES "-I[^ ]*/include"
   OR NOT flags MATCHES "-std=c\\+\\+20")
  message(FATAL_ERROR "pkg-config gives unexpected flags: ${flags}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
# No -std here: the flags bring it. The rpath is the application's to give.
run("build the consumer with pkg-config" ${CXX} ${CONSUMER_DIR}/main.cpp ${flags}
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/consumer-pc)
run("run the pkg-config consumer" ${WORK_DIR}/consumer-pc ${WORK_DIR}/consumer-pc.kvdb)
if(NOT out STREQUAL consumer_expected)
  message(FATAL_ERROR "pkg-config consumer: unexpected output:\n${out}")
endif()

# The installed command finds its libraries from where it lies.
if(WITH_KVMODEL AND NOT STATIC)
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

# The installed Python package imports from the interpreter's site-packages
# path under the prefix and finds the libraries from where it lies.
if(WITH_PYTHON)
  foreach(f __init__.py __init__.pyi py.typed)
    if(NOT EXISTS ${prefix}/${PYTHON_DIR}/kestrelmodel/${f})
      message(FATAL_ERROR "not installed: ${PYTHON_DIR}/kestrelmodel/${f}")
    endif()
  endforeach()
  run("the installed Python package" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH PYTHONPATH=${prefix}/${PYTHON_DIR}
      ${PYTHON} -c "import kestrelmodel, sys
m = kestrelmodel.create(sys.argv[1])
m.add_object('from Python')
m.save()
m.close()
print(kestrelmodel.__file__)
print(kestrelmodel.open(sys.argv[1]).look_up('1').name)" ${WORK_DIR}/python.kvdb)
  expect_output("the installed Python package" "^${prefix}/${PYTHON_DIR}/kestrelmodel/__init__.py\nfrom Python\n$")
endif()
