# A precompiled header of the part above: gcc's depfile names neither it nor what it read.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
target_precompile_headers(low PRIVATE ${CMAKE_SOURCE_DIR}/src/high/high.h)
