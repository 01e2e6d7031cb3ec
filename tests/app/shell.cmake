# Tests of the application shell: the main window's controls, INI position, timer, undo, stop protocol
# and the single-instance start (which runs the real zeltoedit).
zelto_test(test_shell test_shell.cpp)
target_link_libraries(test_shell PRIVATE zelto_app Qt6::Test)
target_compile_definitions(test_shell PRIVATE ZELTOEDIT_BIN="$<TARGET_FILE:zeltoedit>")
add_dependencies(test_shell zeltoedit)
