# Through a link to the checkout, the links inside it: a header that a link puts into low's
# folder, and a link to a folder that an include folder passes through with "..".
target_sources(low PRIVATE ${CMAKE_SOURCE_DIR}/src/low/extra.cpp ${CMAKE_SOURCE_DIR}/src/low/through.cpp)
file(CREATE_LINK ../high/high.h ${CMAKE_SOURCE_DIR}/src/low/view.h SYMBOLIC)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/high ${CMAKE_SOURCE_DIR}/src/low/lnk SYMBOLIC)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/low/through.cpp PROPERTIES
  COMPILE_OPTIONS -I${CMAKE_SOURCE_DIR}/src/low/lnk/../high)
