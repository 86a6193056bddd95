# bench_receive: the window's real poll on a pseudo-terminal fed at a paced line rate, polled every
# 55 ms of wall time, with the window's thread free and held 400 ms a second: the highest rate
# delivered whole, CPU per wire byte headless and, for the whole process split by thread, through
# the Qt window (offscreen) beside `cat` of a pseudo-terminal fed alike, idle CPU open and closed,
# and resident memory across a flood (bench_receive --flood-seconds 600 for ten minutes).
# bench/qt_receive.sh measures the program itself, its window on a virtual display, the same way.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(bench_receive ${CMAKE_CURRENT_LIST_DIR}/receive_load.cpp)
target_link_libraries(bench_receive PRIVATE tolvaner::app tolvaner::link tolvaner::ui_qt
  tolvaner_test_virtual_backend Qt6::Widgets)
