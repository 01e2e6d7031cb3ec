# CAD commands over D-Bus: write-back of 1,000 changed texts against its calls × one empty call's round
# trip, and acquisitions of 1,000 and 10,000 texts. Starts its own private bus and cad_test_server
# (prints figures; not a test). Run: bin/bench_cad
add_executable(bench_cad ${CMAKE_CURRENT_LIST_DIR}/bench_cad.cpp)
target_link_libraries(bench_cad PRIVATE zelto_cad_dbus zelto_cad_memory benchmark::benchmark)
target_compile_definitions(bench_cad PRIVATE CAD_TEST_SERVER="$<TARGET_FILE:cad_test_server>")
add_dependencies(bench_cad cad_test_server)
