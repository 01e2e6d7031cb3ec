# cadhost's drawing: open to first paint, paints, picks and memory on a ~50 MB drawing, and its picture
# against ezdxf's drawing add-on (prints figures; not a test).
add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/bench_render.cpp)
target_link_libraries(bench_render PRIVATE cadhost_core benchmark::benchmark Qt6::Test)
target_compile_definitions(bench_render PRIVATE
  BENCH_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/cadhost/fixtures")
if(TARGET cadhost)
  add_dependencies(bench_render cadhost)
endif()
