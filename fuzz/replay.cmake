# Runs FUZZER once on every file under INPUTS (its regression inputs); fails when one
# crashes, hangs or breaks an expectation.
file(GLOB inputs LIST_DIRECTORIES false "${INPUTS}/*")
list(FILTER inputs EXCLUDE REGEX "/README[^/]*$")
if(NOT inputs)
  message(STATUS "no regression inputs under ${INPUTS}")
  return()
endif()
list(LENGTH inputs count)
message(STATUS "replaying ${count} inputs from ${INPUTS}")
execute_process(COMMAND ${FUZZER} -timeout=25 -rss_limit_mb=2560 ${inputs} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed on a regression input (${result})")
endif()
