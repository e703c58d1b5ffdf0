# Run after a test executable is linked: lists its GoogleTest cases and writes the CTest tests
# that run them, as LYRA_TEST_PROCESS has it (see LyraModule.cmake):
#   suite: one test per test suite, running that suite's cases in one process (--gtest_filter
#     with the cases by name, so that a filter given at discovery still selects exactly the
#     same cases);
#   shard: the cases dealt out in turn to processes of about SHARD_CASES cases each (the
#     listing's order, every Nth case to the same process), so that a suite of few long cases
#     (a runner's) is spread over the processes instead of making one of them long.
#   EXE, WORKDIR, OUT: the executable, its working directory, the file CTest includes
#   FILTER: a --gtest_filter selecting the cases (empty: all)
#   SUFFIX: appended to every test name (tells two discoveries over one executable apart)
#   LABELS, ENV: the tests' CTest labels and environment (lists joined with "|")
#   PROCESS, SHARD_CASES: as above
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
# One CTest test running CASES (a list) in one process, whose time limit grows with them: five
# minutes a case, ten at least (what a test run one case a process gets by default).
macro(lyra_add_cases_test test_name)
  list(JOIN test_cases ":" filter)
  list(LENGTH test_cases case_count)
  math(EXPR timeout "300 * ${case_count}")
  if(timeout LESS 600)
    set(timeout 600)
  endif()
  string(APPEND script
    "add_test([==[${test_name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${test_name}]==] PROPERTIES"
    " WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT ${timeout}")
  if(env)
    string(APPEND script " ENVIRONMENT [==[${env}]==]")
  endif()
  if(labels)
    string(APPEND script " LABELS [==[${labels}]==]")
  endif()
  string(APPEND script ")\n")
endmacro()

set(suite "")
set(suite_name "")
set(cases "")
# Every case listed, in order: what the shards deal out and the patterns are checked against.
set(listed "")
macro(lyra_flush_suite)
  if(suite AND cases AND NOT PROCESS STREQUAL "shard")
    set(test_cases ${cases})
    lyra_add_cases_test("${suite_name}${SUFFIX}")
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
      list(APPEND listed "${suite}${name}")
    endif()
  elseif(line MATCHES "^(([^ ].*)\\.)$")
    lyra_flush_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(suite_name "${CMAKE_MATCH_2}")
  endif()
endforeach()
lyra_flush_suite()

# Every pattern of a filter that selects (the threaded cases) names a case: one that names
# none (a suite renamed, or moved to a source a build leaves out) would drop its cases from
# the pass that is meant to run them, in silence.
if(FILTER AND NOT FILTER MATCHES "^-")
  string(REPLACE ":" ";" patterns "${FILTER}")
  foreach(pattern IN LISTS patterns)
    # GoogleTest's patterns: names, dots, slashes, * and ?.
    string(REPLACE "." "\\." expression "${pattern}")
    string(REPLACE "*" ".*" expression "${expression}")
    string(REPLACE "?" "." expression "${expression}")
    set(found FALSE)
    foreach(case IN LISTS listed)
      if(case MATCHES "^${expression}$")
        set(found TRUE)
        break()
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "${EXE}: the pattern ${pattern} of the threaded cases names no case")
    endif()
  endforeach()
endif()

if(PROCESS STREQUAL "shard" AND listed)
  list(LENGTH listed total)
  math(EXPR shards "(${total} + ${SHARD_CASES} - 1) / ${SHARD_CASES}")
  get_filename_component(exe_name "${EXE}" NAME)
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    set(test_cases "")
    math(EXPR last_case "${total} - 1")
    foreach(index RANGE ${shard} ${last_case} ${shards})
      list(GET listed ${index} case)
      list(APPEND test_cases "${case}")
    endforeach()
    math(EXPR number "${shard} + 1")
    lyra_add_cases_test("${exe_name} ${number} of ${shards}${SUFFIX}")
  endforeach()
endif()

file(WRITE "${OUT}" "${script}")
