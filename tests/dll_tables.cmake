# Checks the DLL's tables: the export table names exactly the six functions (plain,
# undecorated names) and the import table only DLLs that every Windows system has, so
# that nothing of the toolchain (libstdc++, libgcc, winpthread, libgomp) has to be
# shipped beside it.
# Usage: cmake -DOBJDUMP=<objdump for PE files> -DLIBRARY=<dll> -P dll_tables.cmake
cmake_policy(VERSION 3.16)
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p failed on ${LIBRARY}")
endif()

# The name pointer table follows its heading, one "\t[   0] Finalize" line per name.
set(exports "")
string(FIND "${listing}" "[Ordinal/Name Pointer] Table" table)
if(table GREATER -1)
  string(SUBSTRING "${listing}" ${table} -1 listed)
  if(listed MATCHES "^[^\n]*\n((\t\\[ *[0-9]+\\] [^\n]*\n)*)")
    # Brackets would confuse CMake's lists: the names alone, one element each.
    string(REGEX REPLACE "\t\\[ *[0-9]+\\] ([^\n]*)\n" "\\1;" exports "${CMAKE_MATCH_1}")
    list(REMOVE_ITEM exports "")
  endif()
endif()
list(SORT exports)
set(expected Finalize Initialize RunCNN1 RunCNN2 RunDURNN RunFFNN)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "exported names: ${exports}\nexpected exactly: ${expected}")
endif()

string(REGEX MATCHALL "\n\tDLL Name: [^\n]+" lines "${listing}")
set(imports "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE ".*DLL Name: " "" name "${line}")
  string(TOUPPER "${name}" name)
  list(APPEND imports ${name})
endforeach()
list(SORT imports)
set(system_dlls KERNEL32.DLL MSVCRT.DLL)
foreach(name IN LISTS imports)
  if(NOT name IN_LIST system_dlls)
    message(FATAL_ERROR "imports ${name}, which is not part of Windows (all imports: ${imports})")
  endif()
endforeach()
if(NOT "KERNEL32.DLL" IN_LIST imports)
  message(FATAL_ERROR "no import of KERNEL32.DLL: the import table was not read (${imports})")
endif()
message("exports: ${exports}\nimports: ${imports}")
