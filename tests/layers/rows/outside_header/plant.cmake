# A header written outside both trees.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
file(WRITE ${CMAKE_SOURCE_DIR}_outside/outside.h "int outside();\n")
target_include_directories(low PRIVATE ${CMAKE_SOURCE_DIR}_outside)
