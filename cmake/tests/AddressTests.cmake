# cmake -P: the website setting is normalised as the build uses it.
include(${CMAKE_CURRENT_LIST_DIR}/../QuillmarenAddresses.cmake)

foreach(case
    "https://tallowmere.example|https://tallowmere.example"
    "https://tallowmere.example/|https://tallowmere.example"
    "https://tallowmere.example//|https://tallowmere.example"
    "http://127.0.0.1:8080/sub/|http://127.0.0.1:8080/sub")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 given)
  list(GET parts 1 expected)
  qm_normalise_website("${given}" got)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "'${given}' gave '${got}', expected '${expected}'")
  endif()
endforeach()
message(STATUS "address rules hold")
