# A folder of low that holds a CMakeCache.txt, as another build's folder does, and in it a link
# to high's folder that an include folder passes through with "..": Ninja records
# src/low/old_build/high/high.h, low's own, and the compiler read src/high/high.h.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
file(WRITE ${CMAKE_SOURCE_DIR}/src/low/old_build/CMakeCache.txt "# Another build.\n")
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/high ${CMAKE_SOURCE_DIR}/src/low/old_build/lnk SYMBOLIC)
target_compile_options(low PRIVATE -I${CMAKE_SOURCE_DIR}/src/low/old_build/lnk/../high)
