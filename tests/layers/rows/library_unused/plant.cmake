# SDL2 given to a part whose line does not name it.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
target_link_libraries(low PRIVATE PkgConfig::SDL2)
