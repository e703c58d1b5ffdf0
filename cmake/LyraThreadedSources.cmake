# The ThreadSanitizer build runs only the threaded cases of an executable that has others too:
# it compiles only the sources that declare a suite those cases belong to, register cases
# while running (the Lua scripts' suites), or declare no case at all (helpers). PATTERNS are
# the THREADED_CASES (Suite.Case, wildcards allowed); a suite part with a wildcard keeps every
# source. Each pattern is checked to match a case when the tests are listed, so a suite moved
# to another source fails that listing rather than going unbuilt.
function(lyra_threaded_sources out patterns)
  set(suites "")
  foreach(pattern IN LISTS patterns)
    string(REGEX REPLACE "\\..*$" "" suite "${pattern}")
    string(REGEX REPLACE "^.*/" "" suite "${suite}")
    if(suite MATCHES "[*?]")
      set(${out} ${ARGN} PARENT_SCOPE)
      return()
    endif()
    list(APPEND suites ${suite})
  endforeach()
  list(JOIN suites "|" alternatives)
  set(kept "")
  foreach(source IN LISTS ARGN)
    # What a source declares decides whether it is built: a change to it configures again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} text)
    if(text MATCHES "(TEST|TEST_F|TEST_P|TYPED_TEST)\\([ \t\r\n]*(${alternatives})[ \t\r\n]*,"
       OR text MATCHES "RegisterTest\\("
       OR NOT text MATCHES "(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()
