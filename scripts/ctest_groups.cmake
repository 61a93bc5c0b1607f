# Registers the GoogleTest cases of zebl-tests with CTest, run after each link of the binary.
# Usage: cmake -D TEST_EXECUTABLE=... -D CTEST_FILE=... -D "ONE_PER_PROCESS=a;b" -P this file
#
# Each suite runs as one CTest test, one process for all its cases: starting the test binary
# (dynamic linking, the sanitizers' set-up, the application object) costs more than most cases
# themselves, and a suite's cases already share their fixtures' set-up code.  The suites named in
# ONE_PER_PROCESS (by the name after the last "/", so every instantiation counts) run one
# process per case, so that CTest spreads their long cases (a real program, child processes,
# real timers) over the cores.  Disabled cases are listed by GoogleTest but not registered.
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()

set(environment "ENVIRONMENT QT_QPA_PLATFORM=offscreen")
set(script "")
set(suite "")
# A case line is indented; a suite line ends with "."; both may end with a "  # ..." comment
# (the type or the value of a typed or parameterised case, any text), dropped before the split.
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^.*/" "" base "${suite}")
    set(per_case OFF)
    if(base IN_LIST ONE_PER_PROCESS)
      set(per_case ON)
    endif()
    # A grouped suite is registered at its first case that runs.
    set(registered OFF)
  elseif(line MATCHES "^  ([^ ]+)$")
    set(case "${CMAKE_MATCH_1}")
    if(suite STREQUAL "" OR suite MATCHES "(^|/)DISABLED_" OR case MATCHES "^DISABLED_")
      continue()
    endif()
    if(per_case)
      # Started first (a higher COST), so that they do not make the tail of the run.  A case
      # whose host bursts wait on the board and save once a pass each can take minutes under
      # the sanitizers on a machine whose disk every other test is syncing too; the default
      # of the test command (300 s) is too close for them.
      string(APPEND script
        "add_test([==[${suite}.${case}]==] [==[${TEST_EXECUTABLE}]==] "
        "[==[--gtest_filter=${suite}.${case}]==])\n"
        "set_tests_properties([==[${suite}.${case}]==] PROPERTIES ${environment} COST 100 "
        "TIMEOUT 900)\n")
    elseif(NOT registered)
      set(registered ON)
      string(APPEND script
        "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES ${environment} TIMEOUT 1200)\n")
    endif()
  endif()
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} listed no tests:\n${listing}")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
