# Runs this build's host (under its emulator) and the Linux host on the same input and
# thread count, and compares the four networks' outputs: the same FNV-1a hash when both
# builds' GEMM kernels sum in the same order, which they do on the same processor with
# the same kernels; otherwise output sums that agree within 1e-5 of their size.
# Usage: cmake -DEMULATOR=<runner> -DHOST=<host> -DLIBRARY=<dll> -DLINUX_HOST=<host>
#              -DLINUX_LIBRARY=<so> -DTHREADS=<n> -P host_agreement.cmake
function(run_host label)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  message("${label}:\n${output}${errors}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${label} host ended with status ${status}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# Sets <prefix>_<network>_SUM and <prefix>_<network>_HASH from a host's output.
function(read_results prefix output)
  foreach(network FFNN CNN1 CNN2 DURNN)
    if(NOT output MATCHES "${network} +[0-9]+ floats  sum ([-+][0-9.e+-]+)  fnv1a ([0-9a-f]+)")
      message(FATAL_ERROR "no line for ${network} in the ${prefix} host's output")
    endif()
    set(${prefix}_${network}_SUM ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(${prefix}_${network}_HASH ${CMAKE_MATCH_2} PARENT_SCOPE)
  endforeach()
endfunction()

run_host(Windows ${EMULATOR} ${HOST} ${LIBRARY} ${THREADS})
read_results(WINDOWS "${output}")
run_host(Linux ${LINUX_HOST} ${LINUX_LIBRARY} ${THREADS})
read_results(LINUX "${output}")

set(failures "")
foreach(network FFNN CNN1 CNN2 DURNN)
  set(windows_sum ${WINDOWS_${network}_SUM})
  set(linux_sum ${LINUX_${network}_SUM})
  if(WINDOWS_${network}_HASH STREQUAL LINUX_${network}_HASH)
    message("${network}: the same output bytes (fnv1a ${LINUX_${network}_HASH})")
    continue()
  endif()
  # CMake has no floating point: the sums' difference and bound, computed by a shell tool.
  execute_process(COMMAND awk -v a=${windows_sum} -v b=${linux_sum}
                  "BEGIN { d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b; if (m < 1) m = 1; exit !(d <= 1e-5 * m) }"
                  RESULT_VARIABLE apart)
  if(apart)
    list(APPEND failures "${network}: sums ${windows_sum} (Windows) and ${linux_sum} (Linux)")
  else()
    message("${network}: other output bytes, sums within 1e-5: ${windows_sum} and ${linux_sum}")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "the outputs differ at ${THREADS} threads:\n${failures}")
endif()
