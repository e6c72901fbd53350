# Shared helpers: one static library per src/ folder, one test program per tests/ folder,
# all of them reusing one precompiled header of the Qt classes used everywhere.

add_library(vrel_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(vrel_pch PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
target_precompile_headers(vrel_pch PUBLIC ${CMAKE_SOURCE_DIR}/cmake/pch.h)
set_target_properties(vrel_pch PROPERTIES AUTOMOC OFF)

# Drops the program's own libraries that do not exist (yet) from a dependency list.
function(vrel_existing_deps out)
  set(result "")
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^vrel_" AND NOT TARGET ${dep})
      continue()
    endif()
    list(APPEND result ${dep})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# vrel_add_library(<folder> [DEPENDS targets...] [EXTRA sources...])
# Builds src/<folder>/*.cpp|*.h into the static library vrel_<folder lower case>.
function(vrel_add_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;EXTRA" ${ARGN})
  string(TOLOWER ${folder} lower)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  add_library(vrel_${lower} STATIC ${sources} ${ARG_EXTRA})
  target_include_directories(vrel_${lower} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  vrel_existing_deps(deps ${ARG_DEPENDS})
  target_link_libraries(vrel_${lower} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets ${deps})
  target_precompile_headers(vrel_${lower} REUSE_FROM vrel_pch)
endfunction()

# vrel_add_tests(<folder> [DEPENDS targets...] [SEPARATE name:Suite...])
# Builds tests/<folder>/*.cpp into the test program test_<folder>, registered with CTest as
# <folder>. Test suites whose name contains "Corpus" run as a CTest entry of their own,
# <folder>.corpus, so that a corpus run can be picked out with `ctest -R corpus`. Each
# SEPARATE suite (one that brings up outside services) runs as the entry <folder>.<name>, and
# that entry counts as skipped when its test skipped.
function(vrel_add_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SEPARATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    return()
  endif()
  set(exe test_${folder})
  add_executable(${exe} ${sources})
  vrel_existing_deps(deps ${ARG_DEPENDS})
  target_link_libraries(${exe} PRIVATE vrel_test_support ${deps})
  target_precompile_headers(${exe} REUSE_FROM vrel_pch)
  set(excluded "*Corpus*")
  foreach(entry ${ARG_SEPARATE})
    string(REGEX REPLACE "^.*:" "" suite "${entry}")
    string(APPEND excluded ":${suite}.*")
  endforeach()
  add_test(NAME ${folder} COMMAND ${exe} --gtest_filter=-${excluded})
  set(env "VREL_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data"
          "VREL_TEST_SOURCE=${CMAKE_SOURCE_DIR}/tests"
          "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
          "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
          "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
          # Tests use no session bus (see tests/app/VirtualScreen.cpp).
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session-bus")
  set_tests_properties(${folder} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 900)
  file(GLOB corpus CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*[Cc]orpus*.cpp)
  if(corpus)
    add_test(NAME ${folder}.corpus COMMAND ${exe} --gtest_filter=*Corpus*)
    set_tests_properties(${folder}.corpus PROPERTIES ENVIRONMENT "${env}" TIMEOUT 1800)
  endif()
  foreach(entry ${ARG_SEPARATE})
    string(REGEX REPLACE ":.*$" "" name "${entry}")
    string(REGEX REPLACE "^.*:" "" suite "${entry}")
    add_test(NAME ${folder}.${name} COMMAND ${exe} --gtest_filter=${suite}.*)
    set_tests_properties(${folder}.${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600
                         SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
endfunction()
