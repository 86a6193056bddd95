# bench_device_flood: the virtual device's flood against a reader that keeps up or pauses: the
# rate delivered against the rate asked, the reader's longest gap, the device's own report.
add_executable(bench_device_flood ${CMAKE_CURRENT_LIST_DIR}/device_flood.cpp)
target_link_libraries(bench_device_flood PRIVATE tolvaner::link
  tolvaner_test_cli_process tolvaner_test_flood_report)
add_dependencies(bench_device_flood tolvaner-cli)
