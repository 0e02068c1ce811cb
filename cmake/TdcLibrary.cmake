# One library per source folder: every .cpp in the folder (not below it), and in the DIRS that
# join it. STATIC by default; OBJECT for the parts of a shared library.
function(tdc_library name dir)
  cmake_parse_arguments(ARG "OBJECT" "" "DIRS;DEPS;SYSTEM_DEPS" ${ARGN})
  set(sources)
  foreach(d ${dir} ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS "${d}/*.cpp" "${d}/*.c")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${stub}" "// ${name} has no sources yet\n")
    set(sources "${stub}")
  endif()
  if(ARG_OBJECT)
    add_library(${name} OBJECT ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_DEPS})
endfunction()

# One GoogleTest executable per test folder, linked with the platform runtime's twin that exports its
# inside and the test hooks.
function(tdc_test name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set_property(GLOBAL APPEND PROPERTY TDC_GTEST_PROGRAMS ${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tdcplatform_testing GTest::gtest GTest::gmock tdc_testmain)
  # g++ 12 at -O2 reports -Wrestrict, -Wmaybe-uninitialized, -Warray-bounds and -Wstringop-overflow
  # false positives in inlined library code inside test bodies (string concatenation, initializer
  # lists, make_unique<T[]>(0)); the library code itself stays checked.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict -Wno-maybe-uninitialized -Wno-array-bounds -Wno-stringop-overflow>)
  endif()
  # Tests find the source tree's files whether ctest or a developer starts them.
  target_compile_definitions(${name} PRIVATE TDC_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Listing the tests of a sanitized binary on a busy machine can take longer than the 5 s
  # default; a listing that times out would leave the binary's tests out of the run.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "TDC_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

# A shared library must resolve every symbol when it is linked. clang leaves the sanitizer and
# coverage runtimes to the executable, so its sanitizer and fuzz builds cannot check this.
function(tdc_no_undefined target)
  if(NOT ((TDC_SANITIZE OR TDC_FUZZ) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()
