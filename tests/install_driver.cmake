# Installs the whole project into a scratch prefix and checks what a user gets: the two libraries
# (the driver exporting only its entry points), the two tools, the interface headers (a client
# compiles against them alone) and the trace stylesheet.
file(REMOVE_RECURSE "${PREFIX}")
if(NOT IS_ABSOLUTE "${STYLESHEET}")
  set(STYLESHEET_RELATIVE "${STYLESHEET}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(file ${LIBDIR}/libtavrolendc.so.2 ${LIBDIR}/libtdcplatform.so.1 bin/tdc_reg bin/tdc_regsvr
             include/tavrolendc/tavrolendc/itavrolendc.h include/tavrolendc/platform/com/unknown.h
             ${STYLESHEET_RELATIVE})
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "${file} was not installed")
  endif()
endforeach()

# Only the COM entry points and the IVI-C functions leave the driver library.
execute_process(COMMAND nm -D --defined-only "${PREFIX}/${LIBDIR}/libtavrolendc.so.2" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed: ${rc}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(entries)
foreach(line ${lines})
  string(REGEX REPLACE "^.* " "" name "${line}")
  if(name MATCHES "^Dll(CanUnloadNow|GetClassObject|RegisterServer|UnregisterServer|Install)$")
    list(APPEND entries ${name})
  elseif(NOT name MATCHES "^TavrolenDC_")
    message(FATAL_ERROR "the driver library exports ${name}")
  endif()
endforeach()
list(LENGTH entries count)
if(NOT count EQUAL 5)
  message(FATAL_ERROR "the driver library exports ${count} of the five entry points: ${entries}")
endif()

# The installed tools find the installed runtime.
execute_process(COMMAND "${PREFIX}/bin/tdc_reg" /? RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed tdc_reg does not run: ${rc}")
endif()

# A client compiles against the installed headers alone.
file(WRITE "${PREFIX}/client.cpp" "#include \"tavrolendc/itavrolendc.h\"\n#include \"platform/com/classtable.h\"\nint main() { return IID_OF(ITavrolenDC) == GUID_NULL; }\n")
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I "${PREFIX}/include/tavrolendc" "${PREFIX}/client.cpp"
                RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a client does not compile against the installed headers:\n${errors}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
