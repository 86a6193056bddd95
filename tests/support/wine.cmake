# Windows programs run under Wine from a Linux test, with COM ports mapped onto devices.
if(NOT WIN32)
  add_library(tolvaner_test_wine STATIC ${CMAKE_CURRENT_LIST_DIR}/wine.cpp)
  target_link_libraries(tolvaner_test_wine PUBLIC tolvaner_test_child_process)
  target_include_directories(tolvaner_test_wine PUBLIC ${PROJECT_SOURCE_DIR})
endif()
