# Programs of a Windows build made on Linux (the weight generator during the build, the
# tests under ctest) run under Wine: without a display, quietly, in a Wine prefix of the
# build's own that is made here once. The wrapper is the cross-compiling emulator, so
# CMake puts it before every such program it runs.
find_program(VELUNOR_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(VELUNOR_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(VELUNOR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "The Wine prefix the build's programs run in")

configure_file(${CMAKE_CURRENT_LIST_DIR}/wine_run.sh.in ${CMAKE_BINARY_DIR}/CMakeFiles/wine_run.sh @ONLY)
file(COPY ${CMAKE_BINARY_DIR}/CMakeFiles/wine_run.sh DESTINATION ${CMAKE_BINARY_DIR}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(VELUNOR_WINE_RUN ${CMAKE_BINARY_DIR}/wine_run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELUNOR_WINE_RUN})

if(NOT EXISTS ${VELUNOR_WINEPREFIX}/system.reg)
  message(STATUS "Making the Wine prefix ${VELUNOR_WINEPREFIX}")
  execute_process(COMMAND ${VELUNOR_WINE_RUN} wineboot --init RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${VELUNOR_WINEPREFIX} ${VELUNOR_WINESERVER} --wait)
  if(failed OR NOT EXISTS ${VELUNOR_WINEPREFIX}/system.reg)
    message(FATAL_ERROR "wineboot could not make the Wine prefix ${VELUNOR_WINEPREFIX}")
  endif()
endif()
