# How many tests ctest runs at a time: one per processor this configure step may use (nproc
# honours taskset and cgroup limits), or TOVIX_TEST_JOBS when it is set. The test presets let
# ctest start many tests and give it a resource file with this many slots; every test takes one
# slot, so the slots are what bounds the run.
if(NOT DEFINED TOVIX_TEST_JOBS OR TOVIX_TEST_JOBS STREQUAL "")
  execute_process(COMMAND nproc OUTPUT_VARIABLE TOVIX_DETECTED_JOBS OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE TOVIX_NPROC_RESULT ERROR_QUIET)
  if(NOT TOVIX_NPROC_RESULT EQUAL 0 OR NOT TOVIX_DETECTED_JOBS MATCHES "^[1-9][0-9]*$")
    cmake_host_system_information(RESULT TOVIX_DETECTED_JOBS QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
  set(TOVIX_TEST_JOBS "${TOVIX_DETECTED_JOBS}" CACHE STRING
      "Tests run at a time (default: the processors available when first configured)")
endif()
if(NOT TOVIX_TEST_JOBS MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "TOVIX_TEST_JOBS must be a positive number, not '${TOVIX_TEST_JOBS}'")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/test_slots.json
     "{ \"version\": { \"major\": 1, \"minor\": 0 },\n"
     "  \"local\": [ { \"slots\": [ { \"id\": \"all\", \"slots\": ${TOVIX_TEST_JOBS} } ] } ] }\n")
message(STATUS "Tests run ${TOVIX_TEST_JOBS} at a time (TOVIX_TEST_JOBS)")
