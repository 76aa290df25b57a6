# Precompiled headers that a part may see: low's own header, and for app a library header of the
# compiler's and a header of its own. The compile that makes each records what it read.
target_precompile_headers(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/low.h)
target_precompile_headers(app PRIVATE <vector> ${CMAKE_SOURCE_DIR}/src/high/high.h)
