# The text commands' testable cores, beside the main window's handlers.
target_sources(zelto_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TransformCommands.h)
