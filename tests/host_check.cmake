# Runs the host program on the library and checks both its exit status and that it
# printed one line per network with the network's output size.
# Usage: cmake [-DEMULATOR=<runner>] -DHOST=<host> -DLIBRARY=<file> -DTHREADS=<n> -P host_check.cmake
execute_process(COMMAND ${EMULATOR} ${HOST} ${LIBRARY} ${THREADS} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                RESULT_VARIABLE status)
message("${output}${errors}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the host ended with status ${status}")
endif()
foreach(line "FFNN +51200 floats" "CNN1 +3000 floats" "CNN2 +56800 floats" "DURNN +600 floats")
  if(NOT output MATCHES "${line}  sum [-+]")
    message(FATAL_ERROR "no line '${line}' in the host's output")
  endif()
endforeach()
