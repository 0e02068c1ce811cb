# The installed driver as the imported target TavrolenDC::tavrolendc (libtavrolendc.so and TavrolenDC.h).
include("${CMAKE_CURRENT_LIST_DIR}/TavrolenDCTargets.cmake")
