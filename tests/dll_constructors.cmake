# Checks that the DLL runs nothing of its own when it is loaded or unloaded, or when a
# thread starts or ends: none of the library's own objects defines DllMain or holds a
# constructor, destructor or TLS callback table. (The DLL as a whole also carries the
# constructors of what it links statically, such as oneDNN's and libgomp's, which
# belong to those dependencies.)
# Usage: cmake -DOBJDUMP=<objdump for PE files> "-DFILES=<objects and archives>" -P dll_constructors.cmake
cmake_policy(VERSION 3.16)
set(found "")
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${OBJDUMP} -h -t ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objdump failed on ${file}")
  endif()
  # Section lines: "  3 .ctors.65535  00000008  ...".
  string(REGEX MATCHALL "\n +[0-9]+ (\\.ctors|\\.dtors|\\.CRT\\$X[CILPT])[^ ]*" sections "${listing}")
  foreach(section IN LISTS sections)
    string(REGEX REPLACE "^\n +[0-9]+ " "" section "${section}")
    list(APPEND found "${file}: section ${section}")
  endforeach()
  if(listing MATCHES " DllMain\n")
    list(APPEND found "${file}: DllMain")
  endif()
endforeach()
list(LENGTH FILES checked)
if(checked LESS 5)
  message(FATAL_ERROR "only ${checked} files to check: ${FILES}")
endif()
if(found)
  string(REPLACE ";" "\n" found "${found}")
  message(FATAL_ERROR "the library's own code runs on load, unload or thread start:\n${found}")
endif()
message("${checked} objects and archives without constructors, destructors, TLS callbacks or DllMain")
