# An object compiled by a custom command, whose headers no depfile records, added to a library.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/extra.o
  COMMAND ${CMAKE_CXX_COMPILER} -I${CMAKE_SOURCE_DIR}/src/high -c ${CMAKE_SOURCE_DIR}/src/low/extra.cpp -o ${CMAKE_BINARY_DIR}/extra.o
  DEPENDS ${CMAKE_SOURCE_DIR}/src/low/extra.cpp VERBATIM)
target_sources(shared PRIVATE ${CMAKE_BINARY_DIR}/extra.o)
