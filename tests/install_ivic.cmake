# Installs the project into a scratch prefix and builds the C client from the installed tree only:
# once with gcc through pkg-config (C99, pedantic, warnings as errors, linked with -ltavrolendc
# alone) and once as a CMake project through find_package(TavrolenDC). Both programs must run.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(file include/TavrolenDC.h ${LIBDIR}/pkgconfig/tavrolendc.pc ${LIBDIR}/cmake/TavrolenDC/TavrolenDCConfig.cmake)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "${file} was not installed")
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

execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/examples/ivic" -B "${PREFIX}/cmake-client"
                        -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_C_COMPILER=gcc
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "find_package(TavrolenDC) fails:\n${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${PREFIX}/cmake-client" RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C client does not build through its CMake package:\n${out}")
endif()
run_client("${PREFIX}/cmake-client/tavrolendc_ivic")
file(REMOVE_RECURSE "${PREFIX}")
