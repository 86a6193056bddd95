# ser2net started by a test on a free loopback port, fronting a pseudo-terminal the test holds.
add_library(tolvaner_test_ser2net STATIC ${CMAKE_CURRENT_LIST_DIR}/ser2net.cpp)
target_include_directories(tolvaner_test_ser2net PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvaner_test_ser2net PUBLIC tolvaner_test_child_process tolvaner_test_files)
if(WIN32)
  # ser2net runs on the Linux side: on Windows this builds only for a test that links it.
  set_target_properties(tolvaner_test_ser2net PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
