# A forwarding header of the build tree that passes on a header low may not see.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
file(WRITE ${CMAKE_BINARY_DIR}/view/high.h "// view\n#include \"${CMAKE_SOURCE_DIR}/src/high/high.h\"\n")
target_include_directories(low PRIVATE ${CMAKE_BINARY_DIR}/view)
