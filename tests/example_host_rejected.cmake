# Runs the example host on inputs the library rejects and on inputs it
# accepts.  On a rejected call the host exits with status 1, prints one line
# on standard error and no values: standard output holds the library's own
# lines and nothing else.  Accepted calls whose output holds -1 elsewhere must
# still print their blocks.
#
#   cmake -DHOST=<pelkar_host> -DWORK=<scratch dir> -P example_host_rejected.cmake
file(MAKE_DIRECTORY ${WORK})
set(rejected_line "pelkar_host: call rejected (every element is -1)\n")
set(failures 0)

# run_case(NAME n INPUT "numbers" [ARGS ...] [STDIN]
#          REJECTED "library lines" | ACCEPTED regex)
# STDIN feeds the input on standard input instead of as a file argument;
# otherwise standard input is /dev/null, so the library's wait on a rejected
# call returns at once.
function(run_case)
  cmake_parse_arguments(C "STDIN" "NAME;INPUT;REJECTED;ACCEPTED" "ARGS" ${ARGN})
  set(input_file ${WORK}/${C_NAME}.txt)
  file(WRITE ${input_file} "${C_INPUT}\n")
  if(C_STDIN)
    set(command ${HOST} ${C_ARGS})
    set(stdin ${input_file})
  else()
    set(command ${HOST} ${C_ARGS} ${input_file})
    set(stdin /dev/null)
  endif()
  execute_process(COMMAND ${command} INPUT_FILE ${stdin} TIMEOUT 60
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)

  set(problem "")
  if(DEFINED C_REJECTED)
    if(NOT rc STREQUAL "1")
      string(APPEND problem " status '${rc}', want 1;")
    endif()
    if(NOT err STREQUAL rejected_line)
      string(APPEND problem " stderr '${err}', want '${rejected_line}';")
    endif()
    if(NOT out STREQUAL C_REJECTED)
      string(APPEND problem " stdout '${out}', want only the library's lines '${C_REJECTED}';")
    endif()
  else()
    if(NOT rc STREQUAL "0")
      string(APPEND problem " status '${rc}', want 0;")
    endif()
    if(NOT err STREQUAL "")
      string(APPEND problem " stderr '${err}', want nothing;")
    endif()
    if(NOT out MATCHES "${C_ACCEPTED}")
      string(APPEND problem " stdout does not match '${C_ACCEPTED}':\n${out}")
    endif()
  endif()
  if(problem)
    message(SEND_ERROR "${C_NAME}:${problem}")
  else()
    message(STATUS "ok ${C_NAME}")
  endif()
endfunction()

# Valid counts, too few samples: the host sizes the whole vector, the library
# fills it with -1.
run_case(NAME short_input INPUT "8 1 4 1 2 3"
  REJECTED "NENTRADA errado\nErro chamada\n")
run_case(NAME short_input_raw INPUT "8 1 4 1 2 3" ARGS --raw
  REJECTED "NENTRADA errado\nErro chamada\n")
run_case(NAME short_input_on_stdin INPUT "8 1 4 1 2 3" STDIN
  REJECTED "NENTRADA errado\nErro chamada\n")
run_case(NAME large_dim_short_input INPUT "2e7 1 4 1 2 3"
  REJECTED "NENTRADA errado\nErro chamada\n")
# Counts the library refuses: the host passes a vector of one element.
run_case(NAME dim_2 INPUT "2 1 4 0 1"
  REJECTED "Tamanho do sinal pequeno\nErro chamada\n")
run_case(NAME tr_0_raw INPUT "4 0 4 0 1 0 -1" ARGS --raw
  REJECTED "tr errado\nErro chamada\n")

# Accepted.  Samples -1 0 0 0 make every real part -1 (Y(k) = -1): a host
# that looked at the first element would take the call for rejected.
run_case(NAME all_real_parts_minus_1 INPUT "4 1 4 -1 0 0 0"
  ACCEPTED "^dim 4, tr 1, res 4: 17 values\ntransform, real parts \\(4\\)\n  -1\n  -1\n  -1\n  -1\n.*amplitude spectrum \\(2\\)\n  0\\.5\n  0\\.5\n")
run_case(NAME all_real_parts_minus_1_raw INPUT "4 1 4 -1 0 0 0" ARGS --raw
  ACCEPTED "^-1\n-1\n-1\n-1\n-?0\n-?0\n0\\.5\n0\\.5\n0\\.5\n0\\.5\n([^\n]+\n)([^\n]+\n)([^\n]+\n)([^\n]+\n)([^\n]+\n)([^\n]+\n)([^\n]+\n)$")
run_case(NAME odd_dim INPUT "5 1 5 1 2 3 4 5"
  ACCEPTED "^dim 5, tr 1, res 5: 20 values\n.*amplitude spectrum \\(3\\)\n  0\n")
run_case(NAME nan_sample INPUT "4 1 4 nan 1 0 -1"
  ACCEPTED "amplitude spectrum \\(2\\)\n  nan\n  nan\n")
