# DXF load/save speed against ezdxf and peak memory of a load (prints figures; not a test).
add_executable(bench_dxf ${CMAKE_CURRENT_LIST_DIR}/bench_dxf.cpp)
target_link_libraries(bench_dxf PRIVATE cadhost_dxf benchmark::benchmark)
target_compile_definitions(bench_dxf PRIVATE
  DXF_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/cadhost/fixtures")
