# Run by ctest (through a test include file) before it lists the tests: asks a
# test program for its suites and registers one test for every few suites
# (SUITES_PER_PROCESS), which runs every case of those suites in one process.
# Starting a sanitized process costs more CPU time than most suites take to
# run, so suites share processes; a suite whose name ends in "Threads" keeps
# a process of its own, so the thread-sanitizer run can pick those alone.
#
# Inputs (set by the include file): TEST_EXE, LIST_FILE, WORK_DIR, TEST_ENV,
# TEST_TIMEOUT, SUITES_PER_PROCESS.
if(NOT EXISTS "${TEST_EXE}")
  add_test([=[${TEST_EXE}-NOT-BUILT]=] "${TEST_EXE}-NOT-BUILT")
  return()
endif()
# The list is made again when the program or the grouping changed.
set(list_stamp "# ${SUITES_PER_PROCESS} suites a process, display lock 2")
set(list_current FALSE)
if(EXISTS "${LIST_FILE}" AND NOT "${TEST_EXE}" IS_NEWER_THAN "${LIST_FILE}")
  file(STRINGS "${LIST_FILE}" list_first LIMIT_COUNT 1)
  if(list_first STREQUAL list_stamp)
    set(list_current TRUE)
  endif()
endif()
if(NOT list_current)
  execute_process(COMMAND "${TEST_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORK_DIR}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TEST_EXE} --gtest_list_tests failed (${rc}): ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  if(NOT SUITES_PER_PROCESS OR SUITES_PER_PROCESS LESS 1)
    set(SUITES_PER_PROCESS 1)
  endif()
  set(content "${list_stamp}\n")
  set(group "")
  set(group_size 0)
  # add_group(): one test for the suites gathered in `group` (a filter
  # "A.*:B.*"), named by that filter.
  # Suites that put windows on the real display (names holding "Sdl" or
  # ending in "Display") look at its pixels: two such processes at once cover each
  # other's windows, so they take the display in turn.
  macro(add_group)
    if(group_size GREATER 0)
      set(lock "")
      if(group MATCHES "Sdl|Display\\.")
        set(lock " RESOURCE_LOCK tarn_display")
      endif()
      string(APPEND content
        "add_test([=[${group}]=] [=[${TEST_EXE}]=] [=[--gtest_filter=${group}]=])\n"
        "set_tests_properties([=[${group}]=] PROPERTIES WORKING_DIRECTORY [=[${WORK_DIR}]=]"
        " ENVIRONMENT [=[${TEST_ENV}]=] TIMEOUT ${TEST_TIMEOUT}${lock})\n")
    endif()
    set(group "")
    set(group_size 0)
  endmacro()
  foreach(line IN LISTS lines)
    # Suite lines start in the first column ("Suite." or "Prefix/Suite/0.
    # # TypeParam = ..."); case lines are indented.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "Threads$")
        set(kept_group "${group}")
        set(kept_size ${group_size})
        set(group "${suite}.*")
        set(group_size 1)
        add_group()
        set(group "${kept_group}")
        set(group_size ${kept_size})
      else()
        if(group_size GREATER 0)
          string(APPEND group ":")
        endif()
        string(APPEND group "${suite}.*")
        math(EXPR group_size "${group_size} + 1")
        if(NOT group_size LESS SUITES_PER_PROCESS)
          add_group()
        endif()
      endif()
    endif()
  endforeach()
  add_group()
  file(WRITE "${LIST_FILE}" "${content}")
endif()
include("${LIST_FILE}")
