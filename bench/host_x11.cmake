# The editor's main window and cadhost on a real X display (an Xvfb of its own): write-back of 1,000
# and 10,000 texts from Ctrl+Enter, acquisition, and a 1,000,000-character SetContents with the call
# after it (prints figures and the 10,000 / 1,000 ratio; not a test). Run: bin/bench_host_x11
add_executable(bench_host_x11 ${CMAKE_CURRENT_LIST_DIR}/bench_host_x11.cpp)
target_link_libraries(bench_host_x11 PRIVATE zelto_app zelto_cad_dbus benchmark::benchmark Qt6::Test)
target_compile_definitions(bench_host_x11 PRIVATE CADHOST="$<TARGET_FILE:cadhost>")
add_dependencies(bench_host_x11 cadhost)
