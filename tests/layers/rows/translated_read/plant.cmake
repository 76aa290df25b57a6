# A part other than gen that compiles the translator's output into its own source.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
target_include_directories(low PRIVATE ${CMAKE_BINARY_DIR}/gen_out ${CMAKE_SOURCE_DIR}/gen)
add_dependencies(low gen_table)
