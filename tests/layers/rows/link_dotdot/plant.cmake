# A link made at configuration that an include folder passes through with "..": Ninja records
# src/low/high/high.h, low's own, and the compiler read src/high/high.h.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/high ${CMAKE_SOURCE_DIR}/src/low/lnk SYMBOLIC)
target_compile_options(low PRIVATE -I${CMAKE_SOURCE_DIR}/src/low/lnk/../high)
