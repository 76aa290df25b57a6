# A source of a folder the layer map does not know.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/extra/extra.cpp)
