# Fails when a source includes a header of a folder it may not see, or reaches
# one through a relative path ("../"). The caller sets SRC (the source root),
# FOLDERS (the folders under it to check), for each folder allowed_<folder>
# (the folders its files may include from), WHAT (whose rule) and RULE (the
# rule in words), then includes this file.
set(faults "")
foreach(folder ${FOLDERS})
  file(GLOB_RECURSE files ${SRC}/${folder}/*.cpp ${SRC}/${folder}/*.hpp ${SRC}/${folder}/*.h)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" inc "${line}")
      string(REGEX MATCH "^[^/]*" top "${inc}")
      list(FIND allowed_${folder} "${top}" at)
      if(at EQUAL -1 OR inc MATCHES "\\.\\./")
        file(RELATIVE_PATH rel ${SRC} ${f})
        string(APPEND faults "  ${rel}: \"${inc}\"\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes across ${WHAT}:\n${faults}${RULE}")
endif()
