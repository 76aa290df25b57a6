# low given the folder of the part above it.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
target_include_directories(low PRIVATE ${CMAKE_SOURCE_DIR}/src/high)
