# A library of tests/ linked into the product.
add_library(test_helpers STATIC ${CMAKE_SOURCE_DIR}/tests/extra.cpp)
target_link_libraries(app PRIVATE test_helpers)
