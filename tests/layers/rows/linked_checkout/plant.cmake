# The tree configured through a link to it, so that CMake and the depfiles spell it by the link,
# and one include folder by the tree's real path, which the compiler records as it is given.
file(REAL_PATH ${CMAKE_SOURCE_DIR} real)
target_include_directories(low PRIVATE ${real}/common)
