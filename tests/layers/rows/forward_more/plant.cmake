# Headers of the build tree that begin as forwarding ones and go on: one with the body of high's
# header on its next line, one with it after a comment line of more than 4 KiB.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
set(forward "// low.h\n#include \"${CMAKE_SOURCE_DIR}/src/low/low.h\"\n")
file(WRITE ${CMAKE_BINARY_DIR}/view/more.h "${forward}int high_value();\n")
string(REPEAT "-" 5000 long)
file(WRITE ${CMAKE_BINARY_DIR}/view/long.h "${forward}// ${long}\nint high_value();\n")
target_include_directories(low PRIVATE ${CMAKE_BINARY_DIR}/view)
