# Identity values shared by both editions and the values of each edition. Hosts store the codes
# and the version with every project: none of these may change from one release to the next
# without care.
set(QM_VENDOR "Tallowmere")
set(QM_MAKER_CODE "Tlwm")
set(QM_VERSION "${PROJECT_VERSION}")

set(QM_FOH_NAME "Quillmaren FOH")
set(QM_FOH_CODE "QmFh")
set(QM_MONITOR_NAME "Quillmaren Monitor")
set(QM_MONITOR_CODE "QmMn")

include(${CMAKE_CURRENT_LIST_DIR}/QuillmarenAddresses.cmake)
qm_normalise_website("${QM_MAKER_WEBSITE}" QM_MAKER_WEBSITE_NORMALISED)
qm_check_email("${QM_SUPPORT_EMAIL}")

set(QM_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file("${PROJECT_SOURCE_DIR}/plugin/Identity.h.in" "${QM_GENERATED_DIR}/plugin/Identity.h" @ONLY)

# The address rules, checked without a build.
add_test(NAME cmake.addresses COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/tests/AddressTests.cmake)
