# bench_network_receive: the highest rate received with nothing lost through a local pty and
# through ser2net as rfc2217:// on loopback.
add_executable(bench_network_receive ${CMAKE_CURRENT_LIST_DIR}/network_receive.cpp)
target_link_libraries(bench_network_receive PRIVATE tolvaner::port tolvaner_test_pty
  tolvaner_test_ser2net)
