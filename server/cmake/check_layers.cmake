# Fails when a server source includes a header of a layer it does not link,
# or reaches one through a relative path ("../"), which the include roots
# alone cannot stop. Run as: cmake -DSRC=<server/src> -P check_layers.cmake
set(allowed_base base)
set(allowed_net base net)
set(allowed_engine base engine)
set(allowed_api base net engine api)

set(faults "")
foreach(layer base net engine api)
  file(GLOB_RECURSE files ${SRC}/${layer}/*.cpp ${SRC}/${layer}/*.hpp)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" inc "${line}")
      string(REGEX MATCH "^[^/]*" top "${inc}")
      list(FIND allowed_${layer} "${top}" at)
      if(at EQUAL -1 OR inc MATCHES "\\.\\./")
        file(RELATIVE_PATH rel ${SRC} ${f})
        string(APPEND faults "  ${rel}: \"${inc}\"\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes across the server's layers:\n${faults}"
                      "base sees base; net base and net; engine base and engine; api all four.")
endif()
