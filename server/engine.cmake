# The trading engine (no networking) and its unit tests. Included by the
# server's CMakeLists; defines `trading_engine` and `engine_tests`.
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)

set(ENGINE_SRC ${CMAKE_CURRENT_LIST_DIR}/src/engine)
add_library(trading_engine STATIC
  ${ENGINE_SRC}/trading/values.cpp
  ${ENGINE_SRC}/trading/pricing.cpp
  ${ENGINE_SRC}/trading/records.cpp
  ${ENGINE_SRC}/trading/store.cpp
  ${ENGINE_SRC}/trading/history.cpp
  ${ENGINE_SRC}/trading/engine.cpp
  ${ENGINE_SRC}/alerts/alert.cpp)
target_include_directories(trading_engine PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(trading_engine PUBLIC SQLite::SQLite3 nlohmann_json::nlohmann_json Threads::Threads)

file(GLOB ENGINE_TEST_SRC CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/engine_*.cpp)
if(ENGINE_TEST_SRC)
  add_executable(engine_tests ${ENGINE_TEST_SRC})
  target_link_libraries(engine_tests PRIVATE trading_engine GTest::gtest GTest::gtest_main)
  gtest_discover_tests(engine_tests)
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/bench/engine/bench.cpp)
  add_executable(engine_bench ${CMAKE_SOURCE_DIR}/bench/engine/bench.cpp)
  target_link_libraries(engine_bench PRIVATE trading_engine)
endif()
