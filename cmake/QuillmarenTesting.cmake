include(GoogleTest)

# The edition unit (foh or monitor) that a per-edition program links.
function(qm_edition_unit edition out_var)
  if(edition STREQUAL "foh")
    set(${out_var} ${PROJECT_SOURCE_DIR}/plugin/EditionFoh.cpp PARENT_SCOPE)
  else()
    set(${out_var} ${PROJECT_SOURCE_DIR}/plugin/EditionMonitor.cpp PARENT_SCOPE)
  endif()
endfunction()

# A GoogleTest program registered with CTest test by test.
#   qm_add_gtest(name SOURCES ... LIBS ... [LABELS ...] [ENVIRONMENT ...] [TEST_FILTER expr])
# TEST_FILTER (a --gtest_filter expression) leaves out tests that are registered another way.
function(qm_add_gtest name)
  cmake_parse_arguments(ARG "" "TEST_FILTER" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TEST_FILTER)
    set(ARG_TEST_FILTER "*")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  qm_strict_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_FILTER "${ARG_TEST_FILTER}"
    PROPERTIES TIMEOUT 600 LABELS "${ARG_LABELS}" ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()

# The same test sources built once per edition: <name>_foh and <name>_monitor. The sources
# are compiled once (an object library) and linked twice; only the edition unit differs.
# Tests ask quillmaren::currentEdition() which edition they run in.
function(qm_add_edition_gtests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_library(${name}_objects OBJECT ${ARG_SOURCES})
  target_link_libraries(${name}_objects PUBLIC ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${name}_objects PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name}_objects PUBLIC QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  qm_strict_warnings(${name}_objects)
  foreach(edition foh monitor)
    qm_edition_unit(${edition} unit)
    add_executable(${name}_${edition} ${unit} $<TARGET_OBJECTS:${name}_objects>)
    target_link_libraries(${name}_${edition} PRIVATE ${name}_objects)
    gtest_discover_tests(${name}_${edition}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX "${edition}."
      PROPERTIES TIMEOUT 600 LABELS "${ARG_LABELS}" ENVIRONMENT "${ARG_ENVIRONMENT}")
  endforeach()
endfunction()
