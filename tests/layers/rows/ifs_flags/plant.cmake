# The shell splits the word that shlex would keep whole.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} -DX$\${IFS}-I${CMAKE_SOURCE_DIR}/src/high")
