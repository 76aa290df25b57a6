# Dear ImGui by its folder, through the compiler's own include folders.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
