# Run by ctest (through a test include file) before it lists the tests: asks a
# test program for its suites and registers one test per suite, which runs
# every case of that suite in one process. One process per case spent more
# time starting sanitized processes than running the cases.
#
# Inputs (set by the include file): TEST_EXE, LIST_FILE, WORK_DIR, TEST_ENV,
# TEST_TIMEOUT.
if(NOT EXISTS "${TEST_EXE}")
  add_test([=[${TEST_EXE}-NOT-BUILT]=] "${TEST_EXE}-NOT-BUILT")
  return()
endif()
if(NOT EXISTS "${LIST_FILE}" OR "${TEST_EXE}" IS_NEWER_THAN "${LIST_FILE}")
  execute_process(COMMAND "${TEST_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORK_DIR}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TEST_EXE} --gtest_list_tests failed (${rc}): ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(content "")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column ("Suite." or "Prefix/Suite/0.
    # # TypeParam = ..."); case lines are indented.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND content
        "add_test([=[${suite}.*]=] [=[${TEST_EXE}]=] [=[--gtest_filter=${suite}.*]=])\n"
        "set_tests_properties([=[${suite}.*]=] PROPERTIES WORKING_DIRECTORY [=[${WORK_DIR}]=]"
        " ENVIRONMENT [=[${TEST_ENV}]=] TIMEOUT ${TEST_TIMEOUT})\n")
    endif()
  endforeach()
  file(WRITE "${LIST_FILE}" "${content}")
endif()
include("${LIST_FILE}")
