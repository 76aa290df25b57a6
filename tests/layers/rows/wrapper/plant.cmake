# gcc's -wrapper runs a tracked script that gives cc1plus one more include folder.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
target_compile_options(low PRIVATE -wrapper ${CMAKE_SOURCE_DIR}/tools/wrap.sh)
