# The trading engine's end-to-end test and benchmark (its sources and unit
# tests are part of trading_core and server-tests). Included by CMakeLists.txt.
add_executable(engine-e2e ${CMAKE_CURRENT_LIST_DIR}/tests/engine_e2e/engine_e2e.cpp)
target_link_libraries(engine-e2e PRIVATE trading_core GTest::gtest)
add_test(NAME server.engine_e2e COMMAND engine-e2e $<TARGET_FILE:trading-server>)
set_tests_properties(server.engine_e2e PROPERTIES LABELS "server;e2e" TIMEOUT 120)

if(EXISTS ${CMAKE_SOURCE_DIR}/bench/engine/bench.cpp)
  add_executable(engine_bench ${CMAKE_SOURCE_DIR}/bench/engine/bench.cpp)
  target_link_libraries(engine_bench PRIVATE trading_core)
endif()
