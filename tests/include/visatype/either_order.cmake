# TavrolenDC.h and a standard visatype.h compile together in either order, with no diagnostic
# (-pedantic-errors -Werror), by gcc and by clang: the visatype.h found on the include path, and one
# reached through a vendor's visa.h in a folder of its own, where the driver's header cannot see it
# and both headers define the types (C11 and C++ accept the identical repetition; C99 does not, so
# there it must be included first, and after the driver's header it is refused). TavrolenDC.h alone
# compiles too, and in every way a <stdint.h> int64_t count is the ViInt64 the driver takes.
# Used as a script (-P) with INCLUDE (the folder that holds TavrolenDC.h), and included by
# install_clients.cmake with the installed tree's flags in DRIVER_FLAGS.
if(NOT DEFINED DRIVER_FLAGS)
  set(DRIVER_FLAGS -I${INCLUDE})
endif()
set(visatype_dir "${CMAKE_CURRENT_LIST_DIR}")
# Each way: what it is, the header's name for the preprocessor (none: the driver's header alone),
# its folder on the include path (or none), the languages and orders that compile, and the
# language and order that must be refused.
set(alone_label "TavrolenDC.h alone")
set(alone_header)
set(alone_dirs)
set(alone_languages c99 c11 c++20)
set(alone_orders last)
set(include_path_label "visatype.h on the include path")
set(include_path_header "visatype.h")
set(include_path_dirs -I${visatype_dir}/vendor)
set(include_path_languages c99 c11 c++20)
set(include_path_orders first last)
set(subfolder_label "visatype.h through vendor/visa.h")
set(subfolder_header "vendor/visa.h")
set(subfolder_dirs)
set(subfolder_languages c11 c++20)
set(subfolder_orders first last)
set(subfolder_refused_language c99)
set(subfolder_refused_order last)

# Compiles client.c one way; rc and errors are set in the caller's scope.
function(compile_client compiler language way order)
  set(command ${compiler})
  if(language MATCHES "^c\\+\\+")
    set(command ${compiler} -x c++)
  endif()
  set(defines)
  if(DEFINED ${way}_header)
    set(defines "-DVISA_HEADER=\"${${way}_header}\"")
  endif()
  if(order STREQUAL "first")
    list(APPEND defines -DVISA_FIRST)
  endif()
  execute_process(COMMAND ${command} -std=${language} -pedantic-errors -Wall -Wextra -Werror -fsyntax-only
                          ${${way}_dirs} ${DRIVER_FLAGS} ${defines} "${visatype_dir}/client.c"
                  RESULT_VARIABLE result ERROR_VARIABLE output)
  set(rc ${result} PARENT_SCOPE)
  set(errors "${output}" PARENT_SCOPE)
endfunction()

foreach(pair "gcc;g++" "clang;clang++")
  list(GET pair 0 cc)
  list(GET pair 1 cxx)
  foreach(program ${cc} ${cxx})
    find_program(found_${program} ${program})
    if(NOT found_${program})
      message(FATAL_ERROR "${program} is not installed (scripts/setup.sh installs it)")
    endif()
  endforeach()
  foreach(way alone include_path subfolder)
    foreach(language ${${way}_languages})
      set(compiler ${cc})
      if(language MATCHES "^c\\+\\+")
        set(compiler ${cxx})
      endif()
      foreach(order ${${way}_orders})
        compile_client(${compiler} ${language} ${way} ${order})
        if(NOT rc EQUAL 0)
          set(placed)
          if(DEFINED ${way}_header)
            set(placed ", included ${order},")
          endif()
          message(FATAL_ERROR "${${way}_label}${placed} does not compile cleanly as ${language} with ${compiler}:\n"
                              "${errors}")
        endif()
      endforeach()
    endforeach()
    if(DEFINED ${way}_refused_language)
      compile_client(${cc} ${${way}_refused_language} ${way} ${${way}_refused_order})
      if(rc EQUAL 0 OR NOT errors MATCHES "redefinition of typedef")
        message(FATAL_ERROR "${${way}_label}, included ${${way}_refused_order}, was not refused as "
                            "${${way}_refused_language} with ${cc} for its repeated typedefs:\n${errors}")
      endif()
    endif()
  endforeach()
endforeach()
