# The maker's addresses go into generated C++ text and into links that the editor opens, so they
# must be plain addresses. The version file is <site>/version.txt: a trailing slash in the
# setting would double the slash, so it is dropped.

function(qm_normalise_website site out_var)
  string(REGEX REPLACE "/+$" "" site "${site}")
  if(NOT site MATCHES "^https?://[A-Za-z0-9.:-]+(/[A-Za-z0-9._~/%-]*)?$")
    message(FATAL_ERROR "QM_MAKER_WEBSITE must be a plain http(s) address: '${site}'")
  endif()
  set(${out_var} "${site}" PARENT_SCOPE)
endfunction()

function(qm_check_email address)
  if(NOT address MATCHES "^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$")
    message(FATAL_ERROR "QM_SUPPORT_EMAIL must be a plain e-mail address: '${address}'")
  endif()
endfunction()
