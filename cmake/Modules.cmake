# The few functions that every CMakeLists.txt below the root is written in.
#
# A target's sources are the .cpp files of its folder and of the subfolders that have no
# CMakeLists.txt of their own, unless SOURCES lists them. DEPS are our modules, which are passed
# on to dependents; LIBS are third-party libraries, which are not.

# Adds every folder below the given ones that has a CMakeLists.txt.
function(quillet_add_folders)
  foreach(root IN LISTS ARGN)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${root}/CMakeLists.txt)
    list(FILTER lists EXCLUDE REGEX "/node_modules/")
    foreach(list IN LISTS lists)
      cmake_path(GET list PARENT_PATH folder)
      add_subdirectory(${folder})
    endforeach()
  endforeach()
endfunction()

# Gives `target` its sources and links, from the arguments its caller parsed into `arg_*`.
function(_quillet_fill target)
  if(NOT arg_SOURCES)
    file(GLOB_RECURSE arg_SOURCES CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp *.h)
    file(GLOB_RECURSE nested RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CMakeLists.txt)
    list(REMOVE_ITEM nested CMakeLists.txt)
    foreach(list IN LISTS nested)
      cmake_path(GET list PARENT_PATH folder)
      list(FILTER arg_SOURCES EXCLUDE REGEX "^${folder}/")
    endforeach()
  endif()
  target_sources(${target} PRIVATE ${arg_SOURCES})
  target_link_libraries(${target} PUBLIC ${arg_DEPS} PRIVATE ${arg_LIBS})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()

function(_quillet_executable target output_folder)
  add_executable(${target})
  _quillet_fill(${target})
  set_target_properties(${target} PROPERTIES
                        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${output_folder})
endfunction()

# quillet_module(name [DEPS module...] [LIBS library...] [SOURCES file...])
function(quillet_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPS;LIBS;SOURCES")
  add_library(${name} STATIC)
  _quillet_fill(${name})
endfunction()

# quillet_program(name ...), as a module; built into bin/.
function(quillet_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPS;LIBS;SOURCES")
  _quillet_executable(${name} bin)
endfunction()

# quillet_script_test(name [SERVICES service...] [LABELS label...] COMMAND word...)
# Runs a command as a test, cut off from the user's session. The services are postgres, mariadb,
# display and keyring, and port7337 for the machine-wide lock on the agent server's port. A test
# on the display gets a second try (tests/services/retry-once).
# A test labelled `input` reads what comes from outside the process; CI also runs those under the
# sanitize preset. The target <label>_tests builds what a label's tests run.
function(quillet_script_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SERVICES;LABELS;COMMAND")
  if(display IN_LIST arg_SERVICES)
    list(PREPEND arg_COMMAND ${PROJECT_SOURCE_DIR}/tests/services/retry-once)
  endif()
  add_test(NAME ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/services/service exec
                   ${PROJECT_BINARY_DIR}/services ${arg_SERVICES} -- ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${arg_SERVICES}")
  if(display IN_LIST arg_SERVICES) # there is one pointer and one keyboard focus
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK display)
  endif()
  if(arg_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
    string(REGEX MATCHALL "\\$<TARGET_FILE:[A-Za-z0-9_]+>" programs "${arg_COMMAND}")
    list(TRANSFORM programs REPLACE "^\\$<TARGET_FILE:(.+)>$" "\\1")
    foreach(label IN LISTS arg_LABELS)
      if(NOT TARGET ${label}_tests)
        add_custom_target(${label}_tests)
      endif()
      if(programs)
        add_dependencies(${label}_tests ${programs})
      endif()
    endforeach()
  endif()
endfunction()

# quillet_test(name ... [SERVICES service...] [LABELS label...]): a GoogleTest program, built into
# tests/bin/.
function(quillet_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPS;LIBS;SOURCES;SERVICES;LABELS")
  _quillet_executable(${name} tests/bin)
  target_link_libraries(${name} PRIVATE test_main)
  target_compile_options(${name} PRIVATE -O0) # optimising the test macros triples their build time
  quillet_script_test(${name} SERVICES ${arg_SERVICES} LABELS ${arg_LABELS}
                      COMMAND $<TARGET_FILE:${name}>)
endfunction()

# quillet_benchmark(name ...): a Google Benchmark program, built on request into bench/bin/.
function(quillet_benchmark name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPS;LIBS;SOURCES")
  _quillet_executable(${name} bench/bin)
  target_link_libraries(${name} PRIVATE test_support benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  add_dependencies(benchmarks ${name})
endfunction()

# quillet_fuzzer(name ... CORPUS folder): a libFuzzer target under the fuzz preset; under the
# others, a test labelled `input` that replays the corpus.
function(quillet_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CORPUS" "DEPS;LIBS;SOURCES")
  _quillet_executable(${name} fuzz/bin)
  if(QUILLET_LIBFUZZER)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE fuzz_replay)
    quillet_script_test(${name} LABELS input COMMAND $<TARGET_FILE:${name}> ${arg_CORPUS})
  endif()
  add_dependencies(fuzzers ${name})
endfunction()
add_custom_target(fuzzers)

# quillet_embed(target name::space::symbol file)
# Compiles a file into `target`. "embedded/<symbol>.h" declares `std::string_view symbol()`, whose
# bytes are aligned to 16.
function(quillet_embed target qualified_name file)
  string(REGEX MATCH "^(.+)::([^:]+)$" _ ${qualified_name})
  set(namespace ${CMAKE_MATCH_1})
  set(symbol ${CMAKE_MATCH_2})
  string(REPLACE "::" "_" label "embedded_${qualified_name}")
  cmake_path(ABSOLUTE_PATH file)
  set(stem ${CMAKE_CURRENT_BINARY_DIR}/include/embedded/${symbol})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/embedded.h.in ${stem}.h @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/embedded.cpp.in ${stem}.cpp @ONLY)
  set_source_files_properties(${stem}.cpp PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${stem}.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/include)
endfunction()
