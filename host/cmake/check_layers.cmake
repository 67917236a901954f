# Fails when a host source includes a header of a folder above it, or reaches
# one through a relative path ("../"): the framework knows nothing of this
# application, its plugins or its vault, and the web-process extension nothing
# of the framework. Run as: cmake -DSRC=<host/src> -P check_layers.cmake
set(FOLDERS platform update fw plugins vault webext app)
set(allowed_platform platform)
set(allowed_update update)
set(allowed_fw platform fw)
set(allowed_plugins platform update fw plugins)
set(allowed_vault platform fw vault)
set(allowed_webext vault webext)
set(allowed_app platform update fw plugins vault app)
set(WHAT "the host's folders")
string(CONCAT RULE "platform and update see themselves; fw platform and fw; plugins platform, update, fw and "
                   "plugins; vault platform, fw and vault; webext vault and webext; app all but webext.")
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/check_includes.cmake)
