# Tests of cadhost's view, pick, document mirror and the end-to-end run with zeltoedit.
set(HOST_TEST_DEFINITIONS
  HOST_SAMPLE_DXF="${PROJECT_SOURCE_DIR}/samples/floorplan.dxf"
  HOST_CHECK_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/fixtures/check_dxf.py"
  HOST_FIXTURES_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures")

zelto_test(test_host_pick ${CMAKE_CURRENT_LIST_DIR}/test_host_pick.cpp ${CMAKE_CURRENT_LIST_DIR}/test_host_main.cpp)
target_link_libraries(test_host_pick PRIVATE cadhost_core Qt6::Test)

# What cadhost draws against ezdxf's drawing add-on, on drawings the reference script makes.
zelto_test(test_host_render ${CMAKE_CURRENT_LIST_DIR}/test_host_render.cpp ${CMAKE_CURRENT_LIST_DIR}/test_host_main.cpp)
target_link_libraries(test_host_render PRIVATE cadhost_core Qt6::Test)
target_compile_definitions(test_host_render PRIVATE ${HOST_TEST_DEFINITIONS})

zelto_test(test_host_drawing ${CMAKE_CURRENT_LIST_DIR}/test_host_drawing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_host_support.h ${CMAKE_CURRENT_LIST_DIR}/test_host_main.cpp)
target_link_libraries(test_host_drawing PRIVATE cadhost_core Qt6::Test)
target_compile_definitions(test_host_drawing PRIVATE ${HOST_TEST_DEFINITIONS})

zelto_test(test_host_undo ${CMAKE_CURRENT_LIST_DIR}/test_host_undo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_host_support.h ${CMAKE_CURRENT_LIST_DIR}/test_host_main.cpp)
target_link_libraries(test_host_undo PRIVATE cadhost_core Qt6::Test)
target_compile_definitions(test_host_undo PRIVATE ${HOST_TEST_DEFINITIONS})
if(TARGET cadhost)
  zelto_test(test_host_language ${CMAKE_CURRENT_LIST_DIR}/test_host_language.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_host_main.cpp)
  target_link_libraries(test_host_language PRIVATE cadhost_core Qt6::Test)
  target_compile_definitions(test_host_language PRIVATE CADHOST_EXE="$<TARGET_FILE:cadhost>")
  add_dependencies(test_host_language cadhost)
endif()

# Both programs on a real X display with a window manager, driven by xdotool.
if(TARGET cadhost AND TARGET zeltoedit)
  add_test(NAME test_host_desktop
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test_host_desktop.sh $<TARGET_FILE_DIR:cadhost>
            ${PROJECT_SOURCE_DIR}/samples/floorplan.dxf ${PROJECT_SOURCE_DIR})
  set_tests_properties(test_host_desktop PROPERTIES TIMEOUT 180)
endif()

# The end-to-end run: a real cadhost process and the editor's main window on a private bus.
if(TARGET cadhost AND COMMAND zelto_dbus_test)
  zelto_dbus_test(test_host_e2e ${CMAKE_CURRENT_LIST_DIR}/test_host_e2e.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_host_support.h ${CMAKE_CURRENT_LIST_DIR}/test_host_main.cpp)
  target_link_libraries(test_host_e2e PRIVATE zelto_app zelto_cad_dbus Qt6::Test)
  target_compile_definitions(test_host_e2e PRIVATE ${HOST_TEST_DEFINITIONS} CADHOST_EXE="$<TARGET_FILE:cadhost>")
  add_dependencies(test_host_e2e cadhost)
endif()

# The packaging: valid desktop entries, and the service file (the build tree's copy, which starts the
# cadhost just built) makes the name activatable on a bus that has it in its service folder.
if(TARGET cadhost)
  set(ZELTO_TEST_SERVICE_DIR ${CMAKE_BINARY_DIR}/dbus-1/services)
  configure_file(${PROJECT_SOURCE_DIR}/tests/cad/bus/session.conf.in ${CMAKE_CURRENT_BINARY_DIR}/packaging-session.conf @ONLY)
  add_test(NAME test_host_packaging
    COMMAND dbus-run-session --config-file=${CMAKE_CURRENT_BINARY_DIR}/packaging-session.conf --
            bash ${CMAKE_CURRENT_LIST_DIR}/test_host_packaging.sh ${PROJECT_SOURCE_DIR}/packaging $<TARGET_FILE:cadhost>)
  set_tests_properties(test_host_packaging PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 60)
endif()
