# Tests of the main window's text commands, through the real shell and dialogs.
zelto_test(test_transform_commands test_transform_commands.cpp)
target_link_libraries(test_transform_commands PRIVATE zelto_app Qt6::Test)
