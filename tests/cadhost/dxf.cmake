# Tests of the DXF document (cadhost/dxf); the fixtures are made by fixtures/make_fixtures.py.
zelto_test(test_dxf ${CMAKE_CURRENT_LIST_DIR}/test_dxf.cpp)
target_link_libraries(test_dxf PRIVATE cadhost_dxf)
target_compile_definitions(test_dxf PRIVATE DXF_FIXTURES_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures")
