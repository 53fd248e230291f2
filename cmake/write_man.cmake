# Writes kavpack's manual page from kavpack itself (kavpack --man turns the
# help text into man form), so the page cannot say other than --help.
# -DKAVPACK=path -DOUT=path
execute_process(COMMAND "${KAVPACK}" --man OUTPUT_FILE "${OUT}.tmp" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kavpack --man failed (${status})")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
