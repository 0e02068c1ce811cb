# A patch upgrade of an installed, registered driver: install to a prefix reached through a folder
# link, register the library, replace the versioned file and move the soname link as a package
# upgrade does, and create the driver by its ProgID. A server file that cannot be loaded is named
# with the loader's reason.
file(REMOVE_RECURSE "${PREFIX}")
set(real "${PREFIX}/real")
set(linked "${PREFIX}/linked")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${real}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
file(CREATE_LINK "${real}" "${linked}" SYMBOLIC)
set(ENV{TAVROLENDC_REGISTRY_DIR} "${PREFIX}/registry")

function(run expected_rc)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "${ARGN}: exit ${rc}, not ${expected_rc}\n${out}${err}")
  endif()
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

# Registered through the development link and the folder link: the path kept is the soname link
# in the real folder, where the dynamic linker finds the library.
run(0 "${real}/bin/tdc_regsvr" /s "${linked}/${LIBDIR}/libtavrolendc.so")
set(key "HKCR\\CLSID\\{AEB0AA6D-833D-412E-89DD-6526C269DB12}\\InprocServer32")
run(0 "${real}/bin/tdc_reg" query "${key}" /ve)
if(NOT output MATCHES "REG_SZ    ${real}/${LIBDIR}/libtavrolendc\\.so\\.2\n")
  message(FATAL_ERROR "InprocServer32 is not the soname link:\n${output}")
endif()
run(0 "${CLIENT}")

# The upgrade: a new versioned file, the old one gone, the soname link moved to the new one.
set(lib "${real}/${LIBDIR}")
file(GLOB versioned "${lib}/libtavrolendc.so.2.*")
list(LENGTH versioned count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one versioned driver library, found: ${versioned}")
endif()
file(COPY_FILE "${versioned}" "${lib}/libtavrolendc.so.2.99.1")
file(REMOVE "${versioned}" "${lib}/libtavrolendc.so.2")
file(CREATE_LINK "libtavrolendc.so.2.99.1" "${lib}/libtavrolendc.so.2" SYMBOLIC)
run(0 "${CLIENT}")
if(NOT output STREQUAL "created\n")
  message(FATAL_ERROR "creation by ProgID after the upgrade: ${output}")
endif()

# With the library gone the failure says which file and why the loader refused it.
file(REMOVE "${lib}/libtavrolendc.so.2")
run(1 "${CLIENT}")
set(reason "^0x8007007E The server ${real}/${LIBDIR}/libtavrolendc\\.so\\.2 registered for the class ")
string(APPEND reason "\\{AEB0AA6D-833D-412E-89DD-6526C269DB12\\} could not be loaded: .*No such file or directory")
if(NOT output MATCHES "${reason}")
  message(FATAL_ERROR "no loader's reason in the failure: ${output}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
