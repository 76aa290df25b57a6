# A header that configuration writes into a source folder, which git does not track.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
file(WRITE ${CMAKE_SOURCE_DIR}/src/low/made.h "#include \"../high/high.h\"\n")
