# JUCE is compiled exactly twice per build tree, never once per target:
#   qm_juce       - the modules the plug-ins, their in-process tests and benchmarks use;
#   qm_juce_host  - the same modules with VST 3 hosting, for the programs that load the built
#                   bundles as a host does (hosting code must not end up inside the bundles).
# Each is a static library that links the JUCE module (INTERFACE) targets PRIVATE, so the module
# sources are compiled only there, and re-exports their include directories and definitions.

if(NOT COMMAND juce_add_plugin)
  find_package(JUCE CONFIG REQUIRED)
endif()

set(QM_JUCE_DEFINITIONS
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=0
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=1
  JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_USE_LAME_AUDIO_FORMAT=0
  JUCE_USE_WINDOWS_MEDIA_FORMAT=0
  JUCE_MODAL_LOOPS_PERMITTED=0
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
  $<IF:$<CONFIG:Debug>,DEBUG=1,NDEBUG=1>)

function(qm_add_juce_library name)
  cmake_parse_arguments(ARG "" "" "DEFINITIONS" ${ARGN})
  add_library(${name} STATIC "${CMAKE_CURRENT_LIST_DIR}/juce_unit.cpp")
  target_link_libraries(${name} PRIVATE
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
    juce::juce_audio_basics juce::juce_audio_processors juce::juce_dsp)
  target_compile_definitions(${name} PUBLIC ${QM_JUCE_DEFINITIONS} ${ARG_DEFINITIONS})
  target_include_directories(${name} SYSTEM INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  target_link_libraries(${name} PUBLIC
    juce::pkgconfig_JUCE_CURL_LINUX_DEPS
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    ${CMAKE_DL_LIBS} pthread rt)
endfunction()

qm_add_juce_library(qm_juce DEFINITIONS JUCE_PLUGINHOST_VST3=0)
qm_add_juce_library(qm_juce_host DEFINITIONS JUCE_PLUGINHOST_VST3=1)
