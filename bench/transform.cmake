# Text-command benchmarks: each all-lines command on 100,000 lines as a ratio to setting the same text,
# and the delay from a click on "中止" to the command's end (prints figures; not a test).
add_executable(bench_transform ${CMAKE_CURRENT_LIST_DIR}/bench_transform.cpp)
target_link_libraries(bench_transform PRIVATE zelto_app benchmark::benchmark)
