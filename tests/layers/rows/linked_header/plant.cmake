# A link made at configuration that puts the header of another part into low's folder.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
file(CREATE_LINK ../high/high.h ${CMAKE_SOURCE_DIR}/src/low/view.h SYMBOLIC)
