# Shell benchmarks: one housekeeping tick at 10 and 100,000 lines, and start to the first shown window.
add_executable(bench_shell ${CMAKE_CURRENT_LIST_DIR}/bench_shell.cpp)
target_link_libraries(bench_shell PRIVATE zelto_app benchmark::benchmark)
