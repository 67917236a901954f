# Fails when a server source includes a header of a layer it does not link,
# or reaches one through a relative path ("../"), which the include roots
# alone cannot stop. Run as: cmake -DSRC=<server/src> -P check_layers.cmake
set(FOLDERS base net engine api)
set(allowed_base base)
set(allowed_net base net)
set(allowed_engine base engine)
set(allowed_api base net engine api)
set(WHAT "the server's layers")
set(RULE "base sees base; net base and net; engine base and engine; api all four.")
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/check_includes.cmake)
