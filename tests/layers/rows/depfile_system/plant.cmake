# A depfile that leaves out system headers (-MMD), with the other part's folder as a system
# one: with gcc the missing stdc-predef.h shows it.
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp)
set(CMAKE_DEPFILE_FLAGS_CXX "-MMD -MT <DEP_TARGET> -MF <DEP_FILE>")
target_include_directories(low SYSTEM PRIVATE ${CMAKE_SOURCE_DIR}/src/high)
