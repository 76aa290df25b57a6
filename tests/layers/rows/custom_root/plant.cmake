# A program of the product compiled and linked by a command of its own.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/own.bin
  COMMAND ${CMAKE_CXX_COMPILER} -I${CMAKE_SOURCE_DIR}/src/high ${CMAKE_SOURCE_DIR}/src/low/extra.cpp -o ${CMAKE_BINARY_DIR}/own.bin
  DEPENDS ${CMAKE_SOURCE_DIR}/src/low/extra.cpp VERBATIM)
add_custom_target(own ALL DEPENDS ${CMAKE_BINARY_DIR}/own.bin)
# A product program this build does not make, as the game without its ROM: a target that
# only fails with a line.
add_custom_target(absent COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
