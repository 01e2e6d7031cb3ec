# Tests of cadhost's view, pick, document mirror and the end-to-end run with zeltoedit.
zelto_test(test_host_pick ${CMAKE_CURRENT_LIST_DIR}/test_host_pick.cpp)
target_link_libraries(test_host_pick PRIVATE cadhost_core Qt6::Test)
