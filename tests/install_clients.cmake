# Installs the project into a scratch prefix and builds the clients from the installed tree only. The
# C client: once with gcc through pkg-config (C99, pedantic, warnings as errors, linked with
# -ltavrolendc alone) and once as a CMake project through find_package(TavrolenDC). The C++ client
# of the COM interfaces: through pkg-config tavrolendc-com and through the target TavrolenDC::com
# (warnings as errors), after every installed C++ header compiled alone. Every program must run.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(file include/TavrolenDC.h include/tavrolendc/vitypes.h include/tavrolendc/tavrolendc/tavrolendccom.h
             ${LIBDIR}/pkgconfig/tavrolendc.pc ${LIBDIR}/pkgconfig/tavrolendc-com.pc
             ${LIBDIR}/cmake/TavrolenDC/TavrolenDCConfig.cmake)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "${file} was not installed")
  endif()
endforeach()
# The framework's and the driver's own headers stay inside.
foreach(folder dfw tavrolendcdriver)
  if(EXISTS "${PREFIX}/include/tavrolendc/${folder}")
    message(FATAL_ERROR "the internal folder ${folder} was installed")
  endif()
endforeach()

# The programs run against the installed libraries, in a registry of their own. A sanitized
# driver needs its runtime loaded first.
file(MAKE_DIRECTORY "${PREFIX}/registry")
set(run_env TAVROLENDC_REGISTRY_DIR=${PREFIX}/registry LD_LIBRARY_PATH=${PREFIX}/${LIBDIR})
if(PRELOAD)
  list(APPEND run_env LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0)
endif()

function(run_client program)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${run_env} "${program}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${program} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

# Configures, builds and runs the example project examples/<folder> against the installed package.
function(run_cmake_client folder program)
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/examples/${folder}" -B "${PREFIX}/cmake-${folder}"
                          -DCMAKE_PREFIX_PATH=${PREFIX} ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "find_package(TavrolenDC) fails for examples/${folder}:\n${errors}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${PREFIX}/cmake-${folder}" RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "examples/${folder} does not build through the CMake package:\n${out}")
  endif()
  run_client("${PREFIX}/cmake-${folder}/${program}")
endfunction()

set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
execute_process(COMMAND pkg-config --cflags --libs tavrolendc OUTPUT_VARIABLE flags RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know tavrolendc")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
execute_process(COMMAND gcc -std=c99 -pedantic -Wall -Wextra -Werror ${flags} "${SOURCE_DIR}/examples/ivic/tavrolendc_ivic.c"
                        -o "${PREFIX}/tavrolendc_ivic_pc" ${flags}
                RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C client does not build through pkg-config:\n${errors}")
endif()
run_client("${PREFIX}/tavrolendc_ivic_pc")

# A standard visatype.h before or after TavrolenDC.h, from the include path or through a subfolder
# (compiled only: the compiler flags alone, since clang refuses unused linker input).
execute_process(COMMAND pkg-config --cflags tavrolendc OUTPUT_VARIABLE DRIVER_FLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(DRIVER_FLAGS UNIX_COMMAND "${DRIVER_FLAGS}")
include("${SOURCE_DIR}/tests/include/visatype/either_order.cmake")

# The instrument client, built the same way, against the simulated instrument over TCP.
execute_process(COMMAND gcc -std=c99 -pedantic -Wall -Wextra -Werror ${flags}
                        "${SOURCE_DIR}/examples/ivic/tavrolendc_ivic_instrument.c" -o "${PREFIX}/tavrolendc_ivic_instrument"
                        ${flags}
                RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the instrument client does not build through pkg-config:\n${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${run_env} "${SOURCE_DIR}/tests/run_ivic_instrument_client.sh"
                        "${SIMULATOR}" "${PREFIX}/tavrolendc_ivic_instrument" "OUTP2:ISOL 0" "OUTP2:POL NORM"
                        "SOUR2:VOLT 12.5" "MEAS2:VOLT?" "*IDN?"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the instrument client failed (${rc}):\n${out}\n${err}")
endif()

run_cmake_client(ivic tavrolendc_ivic -DCMAKE_C_COMPILER=gcc)

# Every installed C++ header compiles alone against the installed tree.
file(GLOB_RECURSE headers RELATIVE "${PREFIX}/include/tavrolendc" "${PREFIX}/include/tavrolendc/*.h")
foreach(header ${headers})
  file(WRITE "${PREFIX}/header_alone.cpp" "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I "${PREFIX}/include/tavrolendc"
                          "${PREFIX}/header_alone.cpp"
                  RESULT_VARIABLE rc ERROR_VARIABLE errors)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the installed header ${header} does not compile alone:\n${errors}")
  endif()
endforeach()

# Before any registration: a C++ client that calls an entry point of the driver library links it
# and creates the driver through the class table, as linked with -Wl,--as-needed too.
execute_process(COMMAND pkg-config --cflags --libs tavrolendc-com tavrolendc OUTPUT_VARIABLE flags RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(flags UNIX_COMMAND "${flags}")
execute_process(COMMAND ${CXX} -Wall -Wextra -Werror ${flags} "${SOURCE_DIR}/tests/install/entrypointclient.cpp"
                        -o "${PREFIX}/tavrolendc_entrypoint" -Wl,--as-needed ${flags}
                RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the entry-point client does not build through pkg-config:\n${errors}")
endif()
run_client("${PREFIX}/tavrolendc_entrypoint")

# The C++ client creates the driver by its class identifier: register the installed library.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${run_env} "${PREFIX}/bin/tdc_regsvr" /s "${PREFIX}/${LIBDIR}/libtavrolendc.so.2"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tdc_regsvr failed (${rc}):\n${out}\n${err}")
endif()
execute_process(COMMAND pkg-config --cflags --libs tavrolendc-com OUTPUT_VARIABLE flags RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know tavrolendc-com")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
execute_process(COMMAND ${CXX} -Wall -Wextra -Werror ${flags} "${SOURCE_DIR}/examples/com/tavrolendc_com.cpp"
                        -o "${PREFIX}/tavrolendc_com_pc" ${flags}
                RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C++ client does not build through pkg-config:\n${errors}")
endif()
run_client("${PREFIX}/tavrolendc_com_pc")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${run_env} "${SOURCE_DIR}/tests/run_ivic_instrument_client.sh"
                        "${SIMULATOR}" "${PREFIX}/tavrolendc_com_pc" "*IDN?" "OUTP1:STAT 1" "MEAS1:VOLT?"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C++ client failed against the simulated instrument (${rc}):\n${out}\n${err}")
endif()

run_cmake_client(com tavrolendc_com -DCMAKE_CXX_COMPILER=${CXX})
file(REMOVE_RECURSE "${PREFIX}")
