# JUCE 7's VST 3 client trusts the private-data length in the trailer of a state blob: a length
# larger than the blob makes its size arithmetic wrap, so the processor receives a wrong size
# (an out-of-bounds read, or a normal-looking state that gets applied). The processor cannot see
# the real size, so the refusal has to sit in the client itself.
#
# At configure time this takes JUCE's juce_VST3_Wrapper.cpp, points its relative includes at the
# module include path, inserts one check in front of the size arithmetic, and writes the result
# into the build folder. The plug-in targets compile that copy instead of the module's interface
# source. Nothing else of the client changes. Configuration stops if JUCE's text has moved on.

function(qm_checked_vst3_wrapper out_var)
  if(NOT TARGET juce_audio_plugin_client_VST3)
    message(FATAL_ERROR "juce_audio_plugin_client_VST3 is not defined: load JUCE first")
  endif()

  get_target_property(module_path juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
  set(original "${module_path}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
  if(NOT EXISTS "${original}")
    message(FATAL_ERROR "JUCE's VST 3 client not found at ${original}")
  endif()

  # The interface target carries one unit per plug-in format, each compiled only for its own
  # format; the VST 3 one does nothing but include the wrapper. It must be there exactly once,
  # or the substitution below would drop or duplicate something.
  get_target_property(client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
  set(vst3_unit "${module_path}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
  list(FILTER client_sources EXCLUDE REGEX "^$")
  list(FIND client_sources "${vst3_unit}" vst3_unit_at)
  if(vst3_unit_at EQUAL -1)
    message(FATAL_ERROR "juce_audio_plugin_client_VST3 does not compile ${vst3_unit}: ${client_sources}")
  endif()
  file(READ "${vst3_unit}" vst3_unit_text)
  string(REGEX MATCHALL "#include [^\n]*" vst3_unit_includes "${vst3_unit_text}")
  if(NOT vst3_unit_includes STREQUAL "#include \"VST3/juce_VST3_Wrapper.cpp\"")
    message(FATAL_ERROR "${vst3_unit} does more than include the wrapper: ${vst3_unit_includes}")
  endif()
  list(REMOVE_ITEM client_sources "${vst3_unit}")

  file(READ "${original}" text)

  # Relative includes would resolve against the build folder; use the module include path.
  string(REGEX MATCHALL "#include \"\\.\\./utility/[A-Za-z_]+\\.h\"" relative_includes "${text}")
  if(NOT relative_includes)
    message(FATAL_ERROR "No relative utility includes found in ${original}")
  endif()
  string(REGEX REPLACE "#include \"\\.\\./utility/([A-Za-z_]+\\.h)\""
                       "#include <juce_audio_plugin_client/utility/\\1>" text "${text}")
  if(text MATCHES "#include \"\\.\\./")
    message(FATAL_ERROR "${original} has relative includes that this patch does not handle")
  endif()

  set(anchor "                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);")
  string(FIND "${text}" "${anchor}" anchor_at)
  if(anchor_at EQUAL -1)
    message(FATAL_ERROR "The private-data size arithmetic was not found in ${original}")
  endif()
  string(REPLACE "${anchor}" "@QM_ANCHOR@" probe "${text}")
  string(FIND "${probe}" "${anchor}" second_at)
  if(NOT second_at EQUAL -1)
    message(FATAL_ERROR "The private-data size arithmetic occurs more than once in ${original}")
  endif()

  # The trailer is a 64-bit zero, the private data, its 64-bit length and the identifier: a blob
  # shorter than that, or a length that does not fit in front of it, is not a state of ours.
  set(check
"                // Quillmaren: refuse a trailer whose private-data length does not fit the blob
                // (the subtraction below would wrap and hand on a wrong size).
                {
                    const auto trailerSize = (uint64) (sizeof (uint64) + sizeof (uint64) + jucePrivDataIdentifierSize);

                    if (size < trailerSize || privateDataSize > size - trailerSize)
                        return;
                }

")
  string(REPLACE "${anchor}" "${check}${anchor}" text "${text}")

  set(patched "${CMAKE_CURRENT_BINARY_DIR}/juce_VST3_Wrapper_checked.cpp")
  # Written through a scratch file so that an unchanged result keeps its time stamp.
  file(WRITE "${patched}.new" "${text}")
  configure_file("${patched}.new" "${patched}" COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")

  # The plug-in targets compile the checked copy instead of the module's VST 3 unit.
  set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${client_sources}")

  set(${out_var} "${patched}" PARENT_SCOPE)
endfunction()
