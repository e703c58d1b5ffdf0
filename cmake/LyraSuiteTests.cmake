# Run after a test executable is linked: lists its GoogleTest cases and writes one CTest test
# per test suite, which runs that suite's cases in one process (--gtest_filter with the cases
# by name, so that a filter given at discovery still selects exactly the same cases).
#   EXE, WORKDIR, OUT: the executable, its working directory, the file CTest includes
#   FILTER: a --gtest_filter selecting the cases (empty: all)
#   SUFFIX: appended to every test name (tells two discoveries over one executable apart)
#   LABELS, ENV: the tests' CTest labels and environment (lists joined with "|")
set(args --gtest_list_tests)
if(FILTER)
  list(APPEND args "--gtest_filter=${FILTER}")
endif()
execute_process(COMMAND "${EXE}" ${args}
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${rc}):\n${listing}${errors}")
endif()

string(REPLACE "|" ";" labels "${LABELS}")
string(REPLACE "|" ";" env "${ENV}")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(script "")
set(suite "")
set(suite_name "")
set(cases "")
macro(lyra_flush_suite)
  if(suite AND cases)
    list(JOIN cases ":" filter)
    # One process runs every case of the suite, so its time limit grows with them: five
    # minutes a case, ten at least (what a test run one case a process gets by default).
    list(LENGTH cases case_count)
    math(EXPR timeout "300 * ${case_count}")
    if(timeout LESS 600)
      set(timeout 600)
    endif()
    string(APPEND script
      "add_test([==[${suite_name}${SUFFIX}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${suite_name}${SUFFIX}]==] PROPERTIES"
      " WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT ${timeout}")
    if(env)
      string(APPEND script " ENVIRONMENT [==[${env}]==]")
    endif()
    if(labels)
      string(APPEND script " LABELS [==[${labels}]==]")
    endif()
    string(APPEND script ")\n")
  endif()
  set(cases "")
endmacro()

foreach(line IN LISTS lines)
  # Parameterised suites and cases carry a comment after their name.
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^  +(.+)$")
    set(name "${CMAKE_MATCH_1}")
    # Disabled cases are skipped by GoogleTest anyway; naming one would run it.
    if(NOT name MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
      list(APPEND cases "${suite}${name}")
    endif()
  elseif(line MATCHES "^(([^ ].*)\\.)$")
    lyra_flush_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(suite_name "${CMAKE_MATCH_2}")
  endif()
endforeach()
lyra_flush_suite()

file(WRITE "${OUT}" "${script}")
