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

# Shared modules (quillet_shared_module) lie where a program finds them, a folder fixed relative to
# its own: in the build tree as where it is installed.
include(GNUInstallDirs)
set(QUILLET_MODULE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/quillet)
file(RELATIVE_PATH QUILLET_MODULES_FROM_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/quillet)
cmake_path(ABSOLUTE_PATH QUILLET_MODULES_FROM_PROGRAM BASE_DIRECTORY ${PROJECT_BINARY_DIR}/bin
           NORMALIZE OUTPUT_VARIABLE QUILLET_MODULE_FOLDER)
# A program accepts only modules of its own build tree, whose types it shares.
set(stamp_file ${PROJECT_BINARY_DIR}/shared-module-stamp)
if(NOT EXISTS ${stamp_file})
  string(RANDOM LENGTH 24 stamp)
  file(WRITE ${stamp_file} ${stamp})
endif()
file(READ ${stamp_file} QUILLET_MODULE_STAMP)

# Programs outside bin/ find the modules as those in bin/ do, through a link where they look.
function(_quillet_link_modules target)
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  cmake_path(ABSOLUTE_PATH QUILLET_MODULES_FROM_PROGRAM BASE_DIRECTORY ${folder} NORMALIZE
             OUTPUT_VARIABLE modules)
  if(NOT modules STREQUAL QUILLET_MODULE_FOLDER AND NOT IS_SYMLINK ${modules})
    cmake_path(GET modules PARENT_PATH parent)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${QUILLET_MODULE_FOLDER} ${modules} SYMBOLIC)
  endif()
endfunction()

function(_quillet_executable target output_folder)
  add_executable(${target})
  _quillet_fill(${target})
  set_target_properties(${target} PROPERTIES
                        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${output_folder})
  # Once the folder's CMakeLists.txt has had its say on where the program goes.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _quillet_link_modules [[${target}]])")
endfunction()

# quillet_module(name [DEPS module...] [LIBS library...] [SOURCES file...])
function(quillet_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPS;LIBS;SOURCES")
  add_library(${name} STATIC)
  _quillet_fill(${name})
endfunction()

# quillet_position_independent(target): for shared modules and the modules that they link.
function(quillet_position_independent target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # Calls within the program stay direct and may be inlined, as they are without -fPIC.
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
endfunction()

# quillet_shared_module(name FILE file HOST module [DEPS module...] [LIBS library...]
#                       [SOURCES file...])
# Code that needs a large library of its own, built as <file>.so in the modules' folder and
# installed there; the HOST module opens it on first use (base/shared_module.h). It links
# the modules below it as a program does, and exports only `quillet_module`.
# Every target that links the host, but for the shared modules, is built after it.
function(quillet_shared_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILE;HOST" "DEPS;LIBS;SOURCES")
  add_library(${name} MODULE)
  _quillet_fill(${name})
  quillet_position_independent(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${arg_FILE}
                        LIBRARY_OUTPUT_DIRECTORY ${QUILLET_MODULE_FOLDER} QUILLET_SHARED_MODULE ON)
  target_link_options(${name} PRIVATE
                      -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/shared_module.map)
  # Under the sanitizers and libFuzzer, the program may carry the runtime that the module calls.
  if(NOT QUILLET_SANITIZERS AND NOT QUILLET_LIBFUZZER)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
               ${PROJECT_SOURCE_DIR}/cmake/shared_module.map)
  add_library(${name}_built INTERFACE)
  add_dependencies(${name}_built ${name})
  target_link_libraries(${arg_HOST} INTERFACE
                        $<$<NOT:$<BOOL:$<TARGET_PROPERTY:QUILLET_SHARED_MODULE>>>:${name}_built>)
  install(TARGETS ${name} LIBRARY DESTINATION ${QUILLET_MODULE_DESTINATION})
endfunction()

# quillet_program(name ...), as a module; built into bin/.
function(quillet_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPS;LIBS;SOURCES")
  _quillet_executable(${name} bin)
endfunction()

# quillet_script_test(name [SERVICES service...] [LABELS label...] COMMAND word...)
# Runs a command as a test, cut off from the user's session. The services are postgres, mariadb,
# display and keyring, and port7337 for the machine-wide lock on the agent server's port.
# A test labelled `input` reads what comes from outside the process. One labelled `threads` starts
# threads, or runs a program that does, so that `PRESET=tsan scripts/test -L threads` runs it under
# the thread checker, as CI does. A test with neither label is labelled `other`, so that the three
# split the suite for runs in parts. The target <label>_tests builds what a label's tests run.
function(quillet_script_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SERVICES;LABELS;COMMAND")
  if(NOT input IN_LIST arg_LABELS AND NOT threads IN_LIST arg_LABELS AND NOT fuzz IN_LIST arg_LABELS)
    list(APPEND arg_LABELS other)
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

# quillet_test(name ... [SERVICES service...] [LABELS label...] [ARGS arg...]): a GoogleTest
# program, built into tests/bin/, and a test that runs it with ARGS (a filter, say, where some of
# its cases are registered as tests of their own).
function(quillet_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPS;LIBS;SOURCES;SERVICES;LABELS;ARGS")
  _quillet_executable(${name} tests/bin)
  target_link_libraries(${name} PRIVATE test_main)
  target_compile_options(${name} PRIVATE -O0) # optimising the test macros triples their build time
  quillet_script_test(${name} SERVICES ${arg_SERVICES} LABELS ${arg_LABELS}
                      COMMAND $<TARGET_FILE:${name}> ${arg_ARGS})
endfunction()

# quillet_benchmark(name ...): a Google Benchmark program, built on request into bench/bin/.
function(quillet_benchmark name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPS;LIBS;SOURCES")
  _quillet_executable(${name} bench/bin)
  target_link_libraries(${name} PRIVATE test_support benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  add_dependencies(benchmarks ${name})
endfunction()

# quillet_fuzzer(name ... CORPUS folder [DICTIONARY file] [LABELS label...]): a libFuzzer target
# under the fuzz preset, and a test labelled `fuzz` that runs it for QUILLET_FUZZ_SECONDS on its
# corpus (fuzz/run); under the others, a test labelled `input` and the labels given that replays
# the corpus.
set(QUILLET_FUZZ_SECONDS 60 CACHE STRING "How long each fuzz test runs its target")
function(quillet_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CORPUS;DICTIONARY" "DEPS;LIBS;SOURCES;LABELS")
  _quillet_executable(${name} fuzz/bin)
  if(QUILLET_LIBFUZZER)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    if(arg_DICTIONARY)
      cmake_path(ABSOLUTE_PATH arg_DICTIONARY)
    endif()
    quillet_script_test(${name} LABELS fuzz
                        COMMAND ${PROJECT_SOURCE_DIR}/fuzz/run ${QUILLET_FUZZ_SECONDS}
                                $<TARGET_FILE:${name}> ${arg_CORPUS} ${arg_DICTIONARY})
  else()
    target_link_libraries(${name} PRIVATE fuzz_replay)
    quillet_script_test(${name} LABELS input ${arg_LABELS}
                        COMMAND $<TARGET_FILE:${name}> ${arg_CORPUS})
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
