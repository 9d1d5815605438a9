# Writes the completion script `velin completions SHELL` prints to OUT.
# cmake -DVELIN=<binary> -DSHELL_NAME=<shell> -DOUT=<file> -P completions.cmake
execute_process(COMMAND "${VELIN}" completions "${SHELL_NAME}" OUTPUT_FILE "${OUT}.part"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}.part")
  message(FATAL_ERROR "`velin completions ${SHELL_NAME}` failed: ${status}")
endif()
file(RENAME "${OUT}.part" "${OUT}")
