# JUCE 7's VST 3 client has faults that the plug-in cannot work around from its own code, so the
# bundles compile a checked copy of it: the module files that plugin/juce-patches/ mends, copied
# into the build folder (laid out like JUCE's module folder, line ends made LF) with the patches
# of plugin/juce-patches/series applied in order. plugin/juce-patches/README.md lists the faults.
#
# The copy takes the module files' place through the include path, not through edits:
# - the plug-in targets compile the copied VST 3 unit instead of the module's;
# - the copy comes first on their include path, so `#include <juce_audio_processors/...>` of a
#   mended header finds the mended one;
# - the module's own folders of the copied files are `-iquote` folders of the unit, so the
#   client's relative includes ("../utility/...") find JUCE's files that are not copied.
#
# Configuring stops when JUCE is not the version the patches are for, or when a patch does not
# apply exactly (`patch --fuzz=0`; hunks that moved by whole lines still apply).

set(QM_JUCE_PATCHES_DIR "${CMAKE_CURRENT_LIST_DIR}/../juce-patches")
get_filename_component(QM_JUCE_PATCHES_DIR "${QM_JUCE_PATCHES_DIR}" ABSOLUTE)
set(QM_JUCE_PATCHES_FOR_VERSION "7.0.5")

# Where JUCE keeps its VST 3 client, relative to the module folder: the one line to change when a
# JUCE moves it (JUCE 7.0.6 has it in juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp).
set(QM_VST3_CLIENT_FILE "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
# The name by which every patch calls the client, whichever file holds it: a patch's hunks for
# this name are applied to QM_VST3_CLIENT_FILE.
set(QM_VST3_CLIENT_IN_PATCHES "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")

# The module-relative paths of the files that a patch changes (its "+++ b/..." lines), the
# client's name mapped to QM_VST3_CLIENT_FILE.
function(qm_files_of_patch patch out_var)
  file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ ")
  set(files "")
  foreach(line IN LISTS targets)
    if(NOT line MATCHES "^\\+\\+\\+ b/([^\t]+)")
      message(FATAL_ERROR "${patch}: '${line}' is not a path of the form b/<module>/<file>")
    endif()
    set(file "${CMAKE_MATCH_1}")
    if(file MATCHES "(^|/)\\.\\.(/|$)")
      message(FATAL_ERROR "${patch}: '${file}' leaves JUCE's module folder")
    endif()
    if(file STREQUAL QM_VST3_CLIENT_IN_PATCHES)
      set(file "${QM_VST3_CLIENT_FILE}")
    endif()
    list(APPEND files "${file}")
  endforeach()
  if(NOT files)
    message(FATAL_ERROR "${patch} changes no file")
  endif()
  set(${out_var} "${files}" PARENT_SCOPE)
endfunction()

# Writes the patch as it is applied: its file headers that name the client name
# QM_VST3_CLIENT_FILE instead. Nothing else in it changes.
function(qm_patch_as_applied patch to)
  file(READ "${patch}" text)
  set(text "\n${text}")
  foreach(header "--- a/" "+++ b/")
    foreach(end "\n" "\t")
      string(REPLACE "\n${header}${QM_VST3_CLIENT_IN_PATCHES}${end}" "\n${header}${QM_VST3_CLIENT_FILE}${end}"
             text "${text}")
    endforeach()
  endforeach()
  string(SUBSTRING "${text}" 1 -1 text)
  file(WRITE "${to}" "${text}")
endfunction()

# Copies a module file with LF line ends (JUCE ships CRLF; the patches are LF).
function(qm_copy_as_lf from to)
  file(READ "${from}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  file(WRITE "${to}" "${text}")
endfunction()

# At configure time: writes the checked copy into <build>/plugin/juce-checked and sets, in the
# caller's scope, QM_CHECKED_VST3_DIR (the copy's root) and QM_CHECKED_VST3_UNIT (the VST 3 unit
# to compile).
function(qm_checked_vst3_client)
  if(NOT JUCE_VERSION STREQUAL QM_JUCE_PATCHES_FOR_VERSION)
    message(FATAL_ERROR "The VST 3 client's patches in ${QM_JUCE_PATCHES_DIR} are for JUCE "
                        "${QM_JUCE_PATCHES_FOR_VERSION}; this is JUCE '${JUCE_VERSION}'. Check each "
                        "fault against the new JUCE and remake the patches (see the README there).")
  endif()
  if(NOT TARGET juce_audio_plugin_client_VST3)
    message(FATAL_ERROR "juce_audio_plugin_client_VST3 is not defined: load JUCE first")
  endif()
  find_program(QM_PATCH_EXECUTABLE patch)
  if(NOT QM_PATCH_EXECUTABLE)
    message(FATAL_ERROR "The program 'patch' is needed to build the VST 3 client (Debian: apt-get install patch)")
  endif()

  get_target_property(module_path juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
  set(unit "juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")

  # The interface target carries one unit per plug-in format, each compiled only for its own
  # format; the plug-in targets compile the copy of the VST 3 one instead.
  get_target_property(client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
  list(FILTER client_sources EXCLUDE REGEX "^$")
  list(FIND client_sources "${module_path}/${unit}" unit_at)
  if(unit_at EQUAL -1)
    message(FATAL_ERROR "juce_audio_plugin_client_VST3 does not compile ${module_path}/${unit}: ${client_sources}")
  endif()
  list(REMOVE_ITEM client_sources "${module_path}/${unit}")

  set(series_file "${QM_JUCE_PATCHES_DIR}/series")
  file(STRINGS "${series_file}" series REGEX "^[^#]")
  list(TRANSFORM series STRIP)
  list(FILTER series EXCLUDE REGEX "^$")

  # The unit and the client it includes are always copied; so is every file a patch changes.
  set(files "${unit}" "${QM_VST3_CLIENT_FILE}")
  set(depends "${series_file}")
  foreach(name IN LISTS series)
    set(patch "${QM_JUCE_PATCHES_DIR}/${name}")
    if(NOT EXISTS "${patch}")
      message(FATAL_ERROR "${series_file} names ${name}, which is not there")
    endif()
    qm_files_of_patch("${patch}" patched)
    list(APPEND files ${patched})
    list(APPEND depends "${patch}")
  endforeach()
  list(REMOVE_DUPLICATES files)

  # Patched from scratch on every configure, in a staging folder.
  set(staging "${CMAKE_CURRENT_BINARY_DIR}/juce-checked.staging")
  set(checked "${CMAKE_CURRENT_BINARY_DIR}/juce-checked")
  file(REMOVE_RECURSE "${staging}")
  set(quote_dirs "")
  foreach(file IN LISTS files)
    if(NOT EXISTS "${module_path}/${file}")
      message(FATAL_ERROR "JUCE's ${file} is not in ${module_path}")
    endif()
    qm_copy_as_lf("${module_path}/${file}" "${staging}/${file}")
    list(APPEND depends "${module_path}/${file}")
    get_filename_component(dir "${module_path}/${file}" DIRECTORY)
    list(APPEND quote_dirs "${dir}")
  endforeach()
  list(REMOVE_DUPLICATES quote_dirs)

  set(applied "${CMAKE_CURRENT_BINARY_DIR}/juce-checked.patches")
  file(REMOVE_RECURSE "${applied}")
  foreach(name IN LISTS series)
    qm_patch_as_applied("${QM_JUCE_PATCHES_DIR}/${name}" "${applied}/${name}")
    set(patch_args -p1 --fuzz=0 --batch --forward --no-backup-if-mismatch -i "${applied}/${name}")
    execute_process(COMMAND "${QM_PATCH_EXECUTABLE}" --dry-run ${patch_args}
                    WORKING_DIRECTORY "${staging}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "plugin/juce-patches/${name} no longer applies to JUCE ${JUCE_VERSION} "
                          "(${module_path}, after the patches before it in the series):\n${output}")
    endif()
    execute_process(COMMAND "${QM_PATCH_EXECUTABLE}" --quiet ${patch_args}
                    WORKING_DIRECTORY "${staging}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "plugin/juce-patches/${name} failed:\n${output}")
    endif()
  endforeach()

  # Into the checked copy: unchanged files keep their time stamps (no rebuild), files that no
  # patch changes any more are removed.
  file(GLOB_RECURSE previous RELATIVE "${checked}" "${checked}/*")
  foreach(file IN LISTS previous)
    if(NOT file IN_LIST files)
      file(REMOVE "${checked}/${file}")
    endif()
  endforeach()
  foreach(file IN LISTS files)
    get_filename_component(dir "${checked}/${file}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${staging}/${file}" "${checked}/${file}" ONLY_IF_DIFFERENT)
  endforeach()
  file(REMOVE_RECURSE "${staging}" "${applied}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${depends})

  set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${client_sources}")
  set(quote_options "")
  foreach(dir IN LISTS quote_dirs)
    list(APPEND quote_options "-iquote${dir}")
  endforeach()
  set_source_files_properties("${checked}/${unit}" PROPERTIES COMPILE_OPTIONS "${quote_options}")

  set(QM_CHECKED_VST3_DIR "${checked}" PARENT_SCOPE)
  set(QM_CHECKED_VST3_UNIT "${checked}/${unit}" PARENT_SCOPE)
endfunction()

# A plug-in target compiles its VST 3 client from the checked copy.
function(qm_use_checked_vst3_client target)
  target_sources(${target} PRIVATE "${QM_CHECKED_VST3_UNIT}")
  target_include_directories(${target} SYSTEM BEFORE PRIVATE "${QM_CHECKED_VST3_DIR}")
endfunction()
