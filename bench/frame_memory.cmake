# bench_frame_memory: heap taken by the largest frame the link carries, in the receiver alone and
# in the window sending it and receiving it back over a pseudo-terminal.
add_executable(bench_frame_memory ${CMAKE_CURRENT_LIST_DIR}/frame_memory.cpp)
target_link_libraries(bench_frame_memory PRIVATE tolvaner::app tolvaner::link
  tolvaner_test_virtual_backend tolvaner_test_files tolvaner_test_pty
  tolvaner_test_recording_serial)
