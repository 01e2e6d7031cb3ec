# cadhost: the window, the view and the pick (library cadhost_core, which the tests link) and the program.
add_library(cadhost_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PickGeometry.h ${CMAKE_CURRENT_LIST_DIR}/PickGeometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Scene.h ${CMAKE_CURRENT_LIST_DIR}/Scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DrawingTables.h ${CMAKE_CURRENT_LIST_DIR}/DrawingTables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EntityShapes.h ${CMAKE_CURRENT_LIST_DIR}/EntityShapes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MTextLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DxfScene.h ${CMAKE_CURRENT_LIST_DIR}/DxfScene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostDrawing.h ${CMAKE_CURRENT_LIST_DIR}/HostDrawing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Recovery.h ${CMAKE_CURRENT_LIST_DIR}/Recovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DrawingView.h ${CMAKE_CURRENT_LIST_DIR}/DrawingView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LayersDock.h ${CMAKE_CURRENT_LIST_DIR}/LayersDock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostWindow.h ${CMAKE_CURRENT_LIST_DIR}/HostWindow.cpp
)
target_include_directories(cadhost_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(cadhost_core PUBLIC cadhost_dxf zelto_cad_memory Qt6::Widgets Qt6::DBus)

if(TARGET zelto_cad_dbus_server)
  add_executable(cadhost ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_compile_definitions(cadhost PRIVATE PROJECT_VERSION="${PROJECT_VERSION}")
  target_link_libraries(cadhost PRIVATE cadhost_core zelto_cad_dbus_server)
  install(TARGETS cadhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
