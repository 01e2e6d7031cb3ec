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
  ${CMAKE_CURRENT_LIST_DIR}/WindowActivation.h ${CMAKE_CURRENT_LIST_DIR}/WindowActivation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Translations.h ${CMAKE_CURRENT_LIST_DIR}/Translations.cpp
)
target_include_directories(cadhost_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(cadhost_core PUBLIC cadhost_dxf zelto_cad_memory Qt6::Widgets Qt6::DBus)
# X11: cadhost asks the window manager itself to bring its window to the front (WindowActivation.cpp).
find_package(PkgConfig)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(XCB IMPORTED_TARGET GLOBAL xcb)
endif()
if(XCB_FOUND)
  target_link_libraries(cadhost_core PRIVATE PkgConfig::XCB)
  target_compile_definitions(cadhost_core PRIVATE CADHOST_WITH_XCB)
endif()

# cadhost in the user's language: translations/*.ts are the sources (the target update_translations
# runs lupdate over cadhost's code), built by lrelease into the program's resources under :/i18n.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
get_target_property(cadhost_sources cadhost_core SOURCES)
qt_add_translations(cadhost_core
  TS_FILES ${CMAKE_CURRENT_LIST_DIR}/translations/cadhost_ja.ts
  SOURCES ${cadhost_sources} ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}
  RESOURCE_PREFIX /i18n
  LUPDATE_OPTIONS -no-obsolete -locations none)

if(TARGET zelto_cad_dbus_server)
  add_executable(cadhost ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_compile_definitions(cadhost PRIVATE PROJECT_VERSION="${PROJECT_VERSION}")
  target_link_libraries(cadhost PRIVATE cadhost_core zelto_cad_dbus_server)
  install(TARGETS cadhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
