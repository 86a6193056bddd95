# A virtual X display of the test's own, for windows that nobody needs to see.
if(NOT WIN32)
  add_library(tolvaner_test_xvfb STATIC ${CMAKE_CURRENT_LIST_DIR}/xvfb.cpp)
  target_include_directories(tolvaner_test_xvfb PUBLIC ${PROJECT_SOURCE_DIR})
endif()
