# Checks the dynamic symbol table of a plug-in bundle's shared object: exactly the VST 3 entry
# points and the engine's five functions are exported, nothing else. With READELF given, also
# checks that the bundle's own calls to those functions are bound inside the bundle (no dynamic
# relocation names them), so that another module exporting the same names can never take them
# over when two editions share a process.
#   cmake -DNM=<nm> [-DREADELF=<readelf>] -DLIBRARY=<path to .so> -P CheckBundleExports.cmake
cmake_minimum_required(VERSION 3.22)
if(NOT NM OR NOT LIBRARY)
  message(FATAL_ERROR "usage: cmake -DNM=<nm> -DLIBRARY=<shared object> -P CheckBundleExports.cmake")
endif()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "No such file: ${LIBRARY}")
endif()

execute_process(COMMAND "${NM}" -D --defined-only -C "${LIBRARY}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

set(expected
  "GetPluginFactory"
  "ModuleEntry"
  "ModuleExit"
  "rvdsp::Engine::prepare(double, int, int)"
  "rvdsp::Engine::setParameters(rvdsp::Parameters const&)"
  "rvdsp::Engine::process(float* const*, int, int)"
  "rvdsp::Engine::reset()"
  "rvdsp::Engine::updateFilters()")

# Lines look like "<address> <type> <name>"; the name may contain spaces.
string(REPLACE "\n" ";" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    list(APPEND found "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(failed FALSE)
foreach(name IN LISTS expected)
  if(NOT name IN_LIST found)
    message(SEND_ERROR "missing export: ${name}")
    set(failed TRUE)
  endif()
endforeach()
foreach(name IN LISTS found)
  if(NOT name IN_LIST expected)
    message(SEND_ERROR "unexpected export: ${name}")
    set(failed TRUE)
  endif()
endforeach()

if(failed)
  message(FATAL_ERROR "Export check failed for ${LIBRARY}:\n${listing}")
endif()

if(READELF)
  execute_process(COMMAND "${READELF}" -rW "${LIBRARY}" OUTPUT_VARIABLE relocations RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" relocation_lines "${relocations}")
  foreach(line IN LISTS relocation_lines)
    if(line MATCHES "5rvdsp6Engine|GetPluginFactory|ModuleEntry|ModuleExit")
      message(SEND_ERROR "dynamic relocation against an exported symbol: ${line}")
      set(failed TRUE)
    endif()
  endforeach()
  if(failed)
    message(FATAL_ERROR "Exported functions of ${LIBRARY} can be interposed")
  endif()
endif()
message(STATUS "${LIBRARY}: exports as expected")
