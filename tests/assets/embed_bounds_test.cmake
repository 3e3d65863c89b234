# The embedding script at its bounds: a file of exactly 1 MiB is embedded, one byte more
# is refused, and so are an empty file, two files of one name and a name that cannot go
# into a C++ string as it is.
#   cmake -DEMBED=<EmbedBuiltinImages.cmake> -DWORK=<scratch folder> -P embed_bounds_test.cmake

cmake_minimum_required(VERSION 3.22)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/a" "${WORK}/b")

string(REPEAT "x" 1048576 one_mib)
file(WRITE "${WORK}/a/limit.bin" "${one_mib}")
file(WRITE "${WORK}/a/over.bin" "${one_mib}y")
file(WRITE "${WORK}/a/empty.bin" "")
file(WRITE "${WORK}/a/same.png" "1")
file(WRITE "${WORK}/b/same.png" "2")
file(WRITE "${WORK}/a/quo\"te.png" "1")

function(embed expect_ok files)
  set(out "${WORK}/out.cpp")
  file(REMOVE "${out}")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${out}" "-DFILES=${files}" -P "${EMBED}"
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(expect_ok)
    if(NOT result EQUAL 0 OR NOT EXISTS "${out}")
      message(FATAL_ERROR "refused ${files}: ${error}")
    endif()
  elseif(result EQUAL 0 OR EXISTS "${out}")
    message(FATAL_ERROR "accepted ${files}")
  endif()
endfunction()

embed(TRUE "${WORK}/a/limit.bin")
file(READ "${WORK}/out.cpp" source)
string(FIND "${source}" "{\"limit.bin\", kImage0}" at)
string(REGEX MATCHALL "0x78," bytes "${source}")
list(LENGTH bytes count)
if(at EQUAL -1 OR NOT count EQUAL 1048576)
  message(FATAL_ERROR "limit.bin embedded as ${count} bytes")
endif()

embed(FALSE "${WORK}/a/over.bin")
embed(FALSE "${WORK}/a/empty.bin")
embed(FALSE "${WORK}/a/same.png|${WORK}/b/same.png")
embed(FALSE "${WORK}/a/quo\"te.png")
embed(FALSE "${WORK}/a/missing.png")
