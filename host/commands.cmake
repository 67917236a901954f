# The host's own commands, device information and the secrets vault
# (key store, crypto core and the web-process extension that serves pages).
find_package(PkgConfig REQUIRED)
pkg_check_modules(CMDS_GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0)
pkg_check_modules(CMDS_SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(CMDS_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(CMDS_WEBEXT REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
find_package(nlohmann_json REQUIRED)

set(CMDS_SRC ${CMAKE_CURRENT_LIST_DIR}/src)
set(CMDS_TESTS ${CMAKE_CURRENT_LIST_DIR}/tests)

# Crypto core and the extension's start-up data; linked into the extension too.
add_library(trader_vault STATIC
  ${CMDS_SRC}/vault/vault_crypto.cpp
  ${CMDS_SRC}/vault/init_data.cpp)
set_target_properties(trader_vault PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(trader_vault PUBLIC ${CMDS_SRC})
target_link_libraries(trader_vault PUBLIC PkgConfig::CMDS_SODIUM PkgConfig::CMDS_GLIB)

add_library(trader_vault_keystore STATIC ${CMDS_SRC}/vault/key_store.cpp)
target_link_libraries(trader_vault_keystore PUBLIC trader_vault PkgConfig::CMDS_SECRET)

add_library(trader_device_info STATIC ${CMDS_SRC}/platform/device_info.cpp)
target_include_directories(trader_device_info PUBLIC ${CMDS_SRC})
target_link_libraries(trader_device_info PUBLIC nlohmann_json::nlohmann_json PkgConfig::CMDS_GLIB)

# The web-process extension. WebKit loads every module in this directory
# inside the web process sandbox, where only the directory itself is
# guaranteed to be readable: libsodium goes next to it, found via $ORIGIN.
set(TRADER_WEBEXT_DIR ${CMAKE_BINARY_DIR}/host/webext)
add_library(trader_vault_webext MODULE ${CMDS_SRC}/webext/vault_extension.cpp)
target_link_libraries(trader_vault_webext PRIVATE trader_vault PkgConfig::CMDS_WEBEXT)
set_target_properties(trader_vault_webext PROPERTIES
  OUTPUT_NAME trader-vault
  LIBRARY_OUTPUT_DIRECTORY ${TRADER_WEBEXT_DIR}
  BUILD_RPATH "$ORIGIN"
  INSTALL_RPATH "$ORIGIN"
  CXX_VISIBILITY_PRESET hidden)
find_library(CMDS_SODIUM_SO NAMES libsodium.so PATHS ${CMDS_SODIUM_LIBRARY_DIRS} REQUIRED)
get_filename_component(CMDS_SODIUM_REAL ${CMDS_SODIUM_SO} REALPATH)
execute_process(COMMAND objdump -p ${CMDS_SODIUM_REAL} OUTPUT_VARIABLE CMDS_SODIUM_DUMP)
string(REGEX MATCH "SONAME +([^ \n]+)" _ "${CMDS_SODIUM_DUMP}")
set(CMDS_SODIUM_SONAME ${CMAKE_MATCH_1})
add_custom_command(TARGET trader_vault_webext POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMDS_SODIUM_REAL} ${TRADER_WEBEXT_DIR}/${CMDS_SODIUM_SONAME}
  VERBATIM)

# Unit tests of this area.
add_executable(cmds_unit_tests
  ${CMDS_TESTS}/vault_crypto_test.cpp
  ${CMDS_TESTS}/device_info_test.cpp)
target_link_libraries(cmds_unit_tests PRIVATE trader_vault trader_device_info GTest::gtest_main)
gtest_discover_tests(cmds_unit_tests)

# The key store against a real Secret Service (gnome-keyring on a private
# session bus) and against none.
add_executable(vault_key_store_tests ${CMDS_TESTS}/vault_key_store_test.cpp)
target_link_libraries(vault_key_store_tests PRIVATE trader_vault_keystore GTest::gtest_main)
add_test(NAME vault_key_store.unlocked_keyring
  COMMAND ${CMDS_TESTS}/with-keyring.sh unlocked $<TARGET_FILE:vault_key_store_tests> --gtest_filter=UnlockedKeyring.*:KeyFile.*)
add_test(NAME vault_key_store.no_default_keyring
  COMMAND ${CMDS_TESTS}/with-keyring.sh none $<TARGET_FILE:vault_key_store_tests> --gtest_filter=NoDefaultKeyring.*)

# The extension in real web processes (needs a display).
pkg_check_modules(CMDS_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
add_executable(vault_extension_xvfb_test ${CMDS_TESTS}/xvfb/vault_extension_test.cpp)
target_link_libraries(vault_extension_xvfb_test PRIVATE trader_vault PkgConfig::CMDS_WEBKIT
  nlohmann_json::nlohmann_json GTest::gtest_main)
target_compile_definitions(vault_extension_xvfb_test PRIVATE TRADER_WEBEXT_DIR="${TRADER_WEBEXT_DIR}")
add_dependencies(vault_extension_xvfb_test trader_vault_webext)
add_test(NAME vault_extension_xvfb_test COMMAND vault_extension_xvfb_test)
set_tests_properties(vault_extension_xvfb_test PROPERTIES LABELS xvfb TIMEOUT 120)
