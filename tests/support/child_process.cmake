# A program run as a separate process, its output read with bounded waits.
add_library(tolvaner_test_child_process STATIC ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp)
target_include_directories(tolvaner_test_child_process PUBLIC ${PROJECT_SOURCE_DIR})
