# A source of tests/ in a target of the product.
target_sources(app PRIVATE ${CMAKE_SOURCE_DIR}/tests/extra.cpp)
