# A header written into the build tree that forwards nothing.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
file(WRITE ${CMAKE_BINARY_DIR}/made/made.h "int made();\n")
target_include_directories(low PRIVATE ${CMAKE_BINARY_DIR}/made)
