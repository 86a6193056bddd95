# bench_qt_typing: one keystroke in the transmit buffer through the real Qt window, offscreen, by
# the buffer's length.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(bench_qt_typing ${CMAKE_CURRENT_LIST_DIR}/qt_typing.cpp)
target_link_libraries(bench_qt_typing PRIVATE tolvaner::app tolvaner::ui_qt tolvaner_test_files
  Qt6::Widgets benchmark::benchmark)
