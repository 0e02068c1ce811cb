# TavrolenDC.h and a standard visatype.h compile together in either order, with no diagnostic
# (-pedantic-errors -Werror): the visatype.h found on the include path, and one reached through a
# vendor's visa.h in a folder of its own, where the driver's header cannot see it and both headers
# define the types (C11 and C++ accept the identical repetition; C99 does not, so not in C99).
# Used as a script (-P) with CC, CXX and INCLUDE (the folder that holds TavrolenDC.h), and included
# by install_clients.cmake with the installed tree's flags in DRIVER_FLAGS.
if(NOT DEFINED DRIVER_FLAGS)
  set(DRIVER_FLAGS -I${INCLUDE})
endif()
if(NOT DEFINED CC)
  set(CC gcc)
endif()
if(NOT DEFINED CXX)
  set(CXX g++)
endif()
set(visatype_dir "${CMAKE_CURRENT_LIST_DIR}")
# Each way: what it is, the header's name for the preprocessor, its folder on the include path (or
# none) and the languages.
set(include_path_label "visatype.h on the include path")
set(include_path_header "visatype.h")
set(include_path_dirs -I${visatype_dir}/vendor)
set(include_path_languages c99 c11 c++20)
set(subfolder_label "visatype.h through vendor/visa.h")
set(subfolder_header "vendor/visa.h")
set(subfolder_dirs)
set(subfolder_languages c11 c++20)
foreach(way include_path subfolder)
  foreach(language ${${way}_languages})
    if(language MATCHES "^c\\+\\+")
      set(compiler ${CXX} -x c++)
    else()
      set(compiler ${CC})
    endif()
    foreach(order first last)
      set(first_flag)
      if(order STREQUAL "first")
        set(first_flag -DVISA_FIRST)
      endif()
      execute_process(COMMAND ${compiler} -std=${language} -pedantic-errors -Wall -Wextra -Werror -fsyntax-only
                              ${${way}_dirs} ${DRIVER_FLAGS} "-DVISA_HEADER=\"${${way}_header}\"" ${first_flag}
                              "${visatype_dir}/client.c"
                      RESULT_VARIABLE rc ERROR_VARIABLE errors)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${${way}_label}, included ${order}, does not compile cleanly as ${language}:\n${errors}")
      endif()
    endforeach()
  endforeach()
endforeach()
