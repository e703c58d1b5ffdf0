# One static library per engine module, built from every source of its directories.
# lyra_module(NAME DIRS dir... [DEPS target...])
function(lyra_module name)
  cmake_parse_arguments(M "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(dir ${M_DIRS})
    file(GLOB dir_sources CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${dir_sources})
  endforeach()
  if(NOT sources)
    # A module whose sources have not been written yet still links as an empty library.
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  lyra_unity_check(${name} ${sources})
endfunction()

# In a unity build a target's sources share one scope per batch: before the target compiles,
# tools/unity_check.py fails the build when two of its sources declare the same file-local
# name (anonymous namespace or static), even when they fall into different batches today.
# Same-signature clashes would not compile anyway; different signatures would silently
# overload. Every target of several sources made outside lyra_module/lyra_test should call
# this too.
# lyra_unity_check(target source...)
function(lyra_unity_check name)
  set(sources ${ARGN})
  list(LENGTH sources count)
  if(NOT LYRA_UNITY_BUILD OR count LESS 2)
    return()
  endif()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.unity_check)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/unity_check.py --stamp ${stamp}
      ${name} ${sources}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/unity_check.py ${sources}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "Checking ${name}'s sources for clashing file-local names"
    VERBATIM)
  add_custom_target(${name}_unity_check DEPENDS ${stamp})
  add_dependencies(${name} ${name}_unity_check)
endfunction()

# RapidJSON 1.1.0's parse stacks start unallocated, and their first push computes "null + size"
# before allocating: pointer arithmetic on null inside the library, which the sanitizers'
# pointer-overflow check reports on every parse. Whatever includes RapidJSON links
# lyra_rapidjson, which carries its include directory and, in every instrumented build (the
# sanitizer builds and the fuzz build alike), leaves that one check out; what it would cover
# there is the library's code.
# The exemption must reach every translation unit that includes the library, not only those
# that parse: its templates are inline, and the linker keeps one copy of each from whichever
# object it meets first, so a single instrumented copy would report for every caller. A target
# whose public headers include RapidJSON therefore links it PUBLIC.
find_package(RapidJSON CONFIG REQUIRED)
add_library(lyra_rapidjson INTERFACE)
target_include_directories(lyra_rapidjson INTERFACE ${RAPIDJSON_INCLUDE_DIRS})
# An interface's options come after the linking target's own, so this follows the
# -fsanitize flags a target is given directly (as the fuzz build gives the engine's libraries).
target_compile_options(lyra_rapidjson INTERFACE
  $<$<OR:$<BOOL:${LYRA_SANITIZE}>,$<BOOL:${LYRA_FUZZ}>>:-fno-sanitize=pointer-overflow>)

# Every test and fuzz executable links lyra_null_sound, which gives OpenAL Soft its null
# back-end before main (see the file): the one place that keeps every test away from a real
# output device.
add_library(lyra_null_sound OBJECT ${CMAKE_CURRENT_LIST_DIR}/../tests/common/NullSoundBackend.cpp)

# Tests that start threads carry the CTest label "threads"; the ThreadSanitizer build
# (-DLYRA_SANITIZE=thread) builds only the target lyra_threaded_tests and runs `ctest -L threads`.
add_custom_target(lyra_threaded_tests)
set(LYRA_TSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/../tests/tsan.supp)

# Marks CTest tests (not discovered gtest cases) as threaded and has their executable built in
# the ThreadSanitizer pass. lyra_threaded_test(TARGET exe TESTS name...)
function(lyra_threaded_test)
  cmake_parse_arguments(T "" "TARGET" "TESTS" ${ARGN})
  set_property(TEST ${T_TESTS} APPEND PROPERTY LABELS threads)
  if(T_TARGET)
    add_dependencies(lyra_threaded_tests ${T_TARGET})
    lyra_sanitizer_options(${T_TARGET})
  endif()
endfunction()

# Under a sanitizer every test executable takes the options scripts/test would give it on its
# own (ThreadSanitizer: the repository's suppressions; AddressSanitizer: LeakSanitizer's
# suppressions and settings, the single-threaded rasteriser), so running one by hand or with a
# bare ctest reports exactly what CTest under scripts/test does. The options are the same for
# all of them: one object, compiled once, linked into each.
set(LYRA_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/../tests/lsan.supp)
function(lyra_sanitizer_options target)
  if(LYRA_TSAN)
    set(options lyra_tsan_default_options)
    set(source TsanOptions.cpp)
    set(define LYRA_TSAN_SUPPRESSIONS)
    set(supp ${LYRA_TSAN_SUPPRESSIONS})
  elseif(LYRA_SANITIZE)
    set(options lyra_sanitizer_default_options)
    set(source SanitizerOptions.cpp)
    set(define LYRA_LSAN_SUPPRESSIONS)
    set(supp ${LYRA_LSAN_SUPPRESSIONS})
  else()
    return()
  endif()
  if(NOT TARGET ${options})
    get_filename_component(supp ${supp} REALPATH)
    add_library(${options} OBJECT ${PROJECT_SOURCE_DIR}/tests/common/${source})
    target_compile_definitions(${options} PRIVATE ${define}="${supp}")
  endif()
  target_link_libraries(${target} PRIVATE ${options})
  if(LYRA_TSAN)
    # TsanOptions.cpp answers the libraries' dlopen(nullptr) and its dlclose itself (see there).
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=dlopen -Wl,--export-dynamic-symbol=dlclose)
  endif()
endfunction()

# Under a sanitizer the tests' own sources compile without optimisation: instrumented
# GoogleTest code takes three times as long to compile at -O1 and runs for a small part of a
# test's time, which the engine libraries (-Og, -O1 under ThreadSanitizer) spend. The front end's warnings stay; the
# flow-based ones (maybe-uninitialized) in test sources show in the plain pass of a full
# scripts/test, which builds the tests at -O1.
# Under AddressSanitizer the executables also link without position independence: each test
# case runs in a process of its own, and a position-independent executable carrying the
# sanitizers' metadata starts by applying two million relocations, a fifth of a short test's
# time, and links in about half the time. (ThreadSanitizer keeps its position-independent
# layout.) The fuzz corpus replay programs are test executables in this sense too.
function(lyra_test_build_options target)
  if(LYRA_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(LYRA_SANITIZE AND NOT LYRA_TSAN)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()

# How CTest runs the GoogleTest cases: "case" runs every case in a process of its own (the
# names CTest shows are the cases'), "suite" runs each test suite's cases in one process,
# "shard" deals an executable's cases out to processes of about LYRA_TEST_SHARD_CASES cases
# ("game_tests 3 of 11"). A sanitized process costs one to two seconds of CPU to start and to
# check for leaks at exit, and a process of the script or GL suites two to three with its
# first engine, Lua state and GL context, more than most cases take: the sanitizer builds run
# shards: 157 processes in the sanitizer pass where one per suite made 519 (and one per case
# about 3,000). Cases are
# dealt in turn, so the few long cases of a suite (each starting the runner) spread over the
# shards and no shard is much longer than the rest.
if(LYRA_SANITIZE)
  set(lyra_default_test_process shard)
else()
  set(lyra_default_test_process case)
endif()
set(LYRA_TEST_PROCESS ${lyra_default_test_process} CACHE STRING "case, suite or shard: what one CTest test runs")
set_property(CACHE LYRA_TEST_PROCESS PROPERTY STRINGS case suite shard)
set(LYRA_TEST_SHARD_CASES 40 CACHE STRING "Cases per CTest test when LYRA_TEST_PROCESS is shard (about)")

# The CTest tests of TARGET's suites or shards (see LYRA_TEST_PROCESS), listed after each link.
# FILTER selects the cases, SUFFIX tells two discoveries over one executable apart.
set(LYRA_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/LyraSuiteTests.cmake)
# An optional sixth argument gives the cases per shard in place of LYRA_TEST_SHARD_CASES.
function(lyra_discover_suites target work filter suffix labels)
  set(shard_cases ${LYRA_TEST_SHARD_CASES})
  if(ARGC GREATER 5)
    set(shard_cases ${ARGV5})
  endif()
  get_property(count DIRECTORY PROPERTY lyra_suite_discoveries)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(DIRECTORY PROPERTY lyra_suite_discoveries ${count})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_${count}.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D WORKDIR=${work} -D OUT=${out}
            "-D FILTER=${filter}" "-D SUFFIX=${suffix}" -D LABELS=${labels}
            -D PROCESS=${LYRA_TEST_PROCESS} -D SHARD_CASES=${shard_cases}
            -D ENV=LYRA_TEST_WORK=${work} -P ${LYRA_SUITE_TESTS_SCRIPT}
    VERBATIM)
  # CTest reads the list if the executable was built; before that it finds no tests here.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_${count}_include.cmake
    "if(EXISTS \"${out}\")\n  include(\"${out}\")\nelse()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
    ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_${count}_include.cmake)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/LyraThreadedSources.cmake)

# One GoogleTest executable per module, from every source of tests/<dir>.
# lyra_test(NAME DIR dir [DEPS target...] [THREADS] [THREADED_CASES pattern...]
#           [TSAN_SHARD_CASES n])
#   THREADS: every case of the executable starts threads and carries the label "threads".
#   THREADED_CASES: gtest filter patterns (Suite.Case, wildcards allowed) of the cases that
#   start threads; only those carry the label.
#   TSAN_SHARD_CASES: cases per shard of the threaded cases in the ThreadSanitizer build, where
#   they are the whole pass: shards of many long cases (runner starts) that begin late in the
#   pass would leave a core idle at its end while the last of them runs.
function(lyra_test name)
  cmake_parse_arguments(T "THREADS" "DIR;TSAN_SHARD_CASES" "DEPS;THREADED_CASES" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${T_DIR}/*.cpp)
  if(NOT test_sources)
    return()
  endif()
  # The per-process set-up (a scratch directory of its own, OpenAL Soft's null back-end):
  # compiled once for every test executable, as object libraries (nothing references their
  # static objects, which an archive member would lose), and apart from the tests, whose
  # file-local helpers must not meet theirs in a unity source.
  if(NOT TARGET lyra_test_workdir)
    add_library(lyra_test_workdir OBJECT ${PROJECT_SOURCE_DIR}/tests/common/TestWorkDir.cpp)
    lyra_test_build_options(lyra_test_workdir)
  endif()
  # A broken engine invariant fails the case under way, and the director checks the nodes'
  # running state at the end of every frame (InvariantFailure.cpp); not for the network
  # library's tests, which link no engine.
  if(NOT TARGET lyra_test_invariants)
    add_library(lyra_test_invariants OBJECT ${PROJECT_SOURCE_DIR}/tests/common/InvariantFailure.cpp)
    target_link_libraries(lyra_test_invariants PRIVATE lyra_base GTest::gtest)
    lyra_test_build_options(lyra_test_invariants)
  endif()
  if(LYRA_TSAN AND T_THREADED_CASES AND NOT T_THREADS)
    lyra_threaded_sources(test_sources "${T_THREADED_CASES}" ${test_sources})
  endif()
  add_executable(${name} ${test_sources})
  target_link_libraries(${name} PRIVATE lyra_test_workdir lyra_null_sound)
  if(NOT T_DEPS STREQUAL "vtbaselib")
    target_link_libraries(${name} PRIVATE lyra_test_invariants lyra_base)
  endif()
  lyra_unity_check(${name} ${test_sources})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock Threads::Threads)
  lyra_test_build_options(${name})
  # Each test binary starts in its own scratch directory so that file fixtures never collide.
  set(work ${CMAKE_CURRENT_BINARY_DIR}/work/${name})
  file(MAKE_DIRECTORY ${work})
  if(NOT LYRA_TEST_PROCESS STREQUAL "case")
    if(T_THREADS)
      lyra_discover_suites(${name} ${work} "" "" threads)
    elseif(T_THREADED_CASES)
      list(JOIN T_THREADED_CASES ":" filter)
      set(shard_cases ${LYRA_TEST_SHARD_CASES})
      if(LYRA_TSAN AND T_TSAN_SHARD_CASES)
        set(shard_cases ${T_TSAN_SHARD_CASES})
      endif()
      lyra_discover_suites(${name} ${work} "${filter}" " (threads)" threads ${shard_cases})
      lyra_discover_suites(${name} ${work} "-${filter}" "" "")
    else()
      lyra_discover_suites(${name} ${work} "" "" "")
    endif()
  else()
    set(discover WORKING_DIRECTORY ${work} DISCOVERY_TIMEOUT 60)
    set(env ENVIRONMENT "LYRA_TEST_WORK=${work}")
    if(T_THREADS)
      gtest_discover_tests(${name} ${discover} PROPERTIES ${env} LABELS threads)
    elseif(T_THREADED_CASES)
      # Two discoveries over one executable: the threaded cases and all the others.
      list(JOIN T_THREADED_CASES ":" filter)
      gtest_discover_tests(${name} ${discover} TEST_FILTER "${filter}" PROPERTIES ${env} LABELS threads)
      gtest_discover_tests(${name} ${discover} TEST_FILTER "-${filter}" PROPERTIES ${env})
    else()
      gtest_discover_tests(${name} ${discover} PROPERTIES ${env})
    endif()
  endif()
  if(T_THREADS OR T_THREADED_CASES)
    add_dependencies(lyra_threaded_tests ${name})
  endif()
  lyra_sanitizer_options(${name})
endfunction()
