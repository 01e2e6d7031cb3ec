# Tests of the main window's CAD handlers: on the in-memory drawing, and end to end over a private bus.
zelto_test(test_cad_commands test_cad_commands.cpp)
target_link_libraries(test_cad_commands PRIVATE zelto_app zelto_cad_memory Qt6::Test)

zelto_dbus_test(test_cad_commands_dbus test_cad_commands_dbus.cpp)
target_link_libraries(test_cad_commands_dbus PRIVATE zelto_app zelto_cad_dbus zelto_cad_fixture Qt6::Test)
