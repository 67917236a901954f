# The host's own commands, device information and the secrets vault (crypto
# core, key store, and the web-process extension that gives pages the vault).
# Included from host/CMakeLists.txt after trader_fw.
pkg_check_modules(CMDS_SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(CMDS_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(CMDS_WEBEXT REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)

set(CMDS_SRC ${CMAKE_CURRENT_LIST_DIR}/src)
set(CMDS_TESTS ${CMAKE_CURRENT_LIST_DIR}/tests)

# Crypto core and the extension's start-up data; linked into the extension too.
add_library(trader_vault STATIC ${CMDS_SRC}/vault/vault_crypto.cpp ${CMDS_SRC}/vault/init_data.cpp)
set_target_properties(trader_vault PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(trader_vault PUBLIC ${CMDS_SRC})
target_link_libraries(trader_vault PUBLIC PkgConfig::CMDS_SODIUM PkgConfig::GLIB)

# Key store and the host side of the extension (key, directory, sandbox).
add_library(trader_vault_keystore STATIC ${CMDS_SRC}/vault/key_store.cpp ${CMDS_SRC}/vault/host_setup.cpp)
target_link_libraries(trader_vault_keystore PUBLIC trader_vault trader_fw PkgConfig::CMDS_SECRET)

add_library(trader_device_info STATIC ${CMDS_SRC}/platform/device_info.cpp)
target_include_directories(trader_device_info PUBLIC ${CMDS_SRC})
target_link_libraries(trader_device_info PUBLIC nlohmann_json::nlohmann_json PkgConfig::GLIB)

# The web-process extension, in webext/ next to the executable. WebKit loads
# every module of that directory inside the web process sandbox, where only
# the directory itself is sure to be readable: libsodium goes next to it,
# found via $ORIGIN.
set(TRADER_WEBEXT_DIR ${CMAKE_CURRENT_BINARY_DIR}/webext)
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

# ---- tests of this area
add_executable(cmds_unit_tests
  ${CMDS_TESTS}/cmds/vault_crypto_test.cpp
  ${CMDS_TESTS}/cmds/device_info_test.cpp
  ${CMDS_TESTS}/cmds/window_args_test.cpp
  ${CMDS_SRC}/app/commands/window_args.cpp)
target_link_libraries(cmds_unit_tests PRIVATE trader_vault trader_device_info trader_fw GTest::gtest_main)
gtest_discover_tests(cmds_unit_tests DISCOVERY_TIMEOUT 60)

# The key store against a real Secret Service (gnome-keyring on a private
# session bus) and against none; each run has its own bus and home.
add_executable(vault_key_store_tests ${CMDS_TESTS}/keyring/vault_key_store_test.cpp)
target_link_libraries(vault_key_store_tests PRIVATE trader_vault_keystore GTest::gtest_main)
add_test(NAME vault_key_store.unlocked_keyring
  COMMAND ${CMDS_TESTS}/keyring/with-keyring.sh unlocked $<TARGET_FILE:vault_key_store_tests>
          --gtest_filter=UnlockedKeyring.*:KeyFile.*)
add_test(NAME vault_key_store.no_default_keyring
  COMMAND ${CMDS_TESTS}/keyring/with-keyring.sh none $<TARGET_FILE:vault_key_store_tests>
          --gtest_filter=NoDefaultKeyring.*)

# Real windows: the commands through the page and the vault in web processes.
file(GLOB CMDS_XVFB_TESTS CONFIGURE_DEPENDS ${CMDS_TESTS}/cmds_xvfb/*_test.cpp)
add_executable(cmds_xvfb_tests ${CMDS_XVFB_TESTS})
target_link_libraries(cmds_xvfb_tests PRIVATE trader_fw_testing gtk_test_main)
target_compile_definitions(cmds_xvfb_tests PRIVATE TRADER_WEBEXT_DIR="${TRADER_WEBEXT_DIR}"
  TRADER_HOST_EXE="$<TARGET_FILE:divudud-erodaz>")
add_dependencies(cmds_xvfb_tests trader_vault_webext divudud-erodaz)
gtest_discover_tests(cmds_xvfb_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS xvfb TIMEOUT 120)
