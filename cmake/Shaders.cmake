find_program(GLSLC glslc REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# What the CPU hands the GPU is written once, in lists (see cmake/gpu_list.py), from which the
# build writes a C++ header into generated/include and a GLSL include into generated/shaders.
set(QUILLET_GENERATED_SHADERS ${PROJECT_BINARY_DIR}/generated/shaders)
set(QUILLET_GENERATED_INCLUDE ${PROJECT_BINARY_DIR}/generated/include)
add_custom_target(quillet_gpu_lists)

# quillet_gpu_list(target file): `file` is folder/name.list below src/; the header is
# folder/name.h, included by that path, and the shaders include name.glsl.
function(quillet_gpu_list target file)
  cmake_path(ABSOLUTE_PATH file)
  cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${PROJECT_SOURCE_DIR}/src OUTPUT_VARIABLE relative)
  cmake_path(REPLACE_EXTENSION relative .h OUTPUT_VARIABLE header)
  cmake_path(GET file STEM stem)
  set(header ${QUILLET_GENERATED_INCLUDE}/${header})
  set(glsl ${QUILLET_GENERATED_SHADERS}/${stem}.glsl)
  add_custom_command(
    OUTPUT ${header} ${glsl} VERBATIM
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/gpu_list.py DEPFILE ${header}.d
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/gpu_list.py ${file} ${header} ${glsl})
  add_custom_target(${target}_${stem}_list DEPENDS ${header} ${glsl})
  add_dependencies(${target} ${target}_${stem}_list)
  add_dependencies(quillet_gpu_lists ${target}_${stem}_list)
  target_sources(${target} PRIVATE ${header})
  target_include_directories(${target} PUBLIC ${QUILLET_GENERATED_INCLUDE})
endfunction()

# quillet_gpu_list_variants(file name variable)
# Sets the variable to the features of the list's variants called `name`, in hex, which the list
# is read for when CMake runs, and again whenever it or a list it reads changes.
function(quillet_gpu_list_variants file name variable)
  cmake_path(ABSOLUTE_PATH file)
  set(script ${PROJECT_SOURCE_DIR}/cmake/gpu_list.py)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${script} ${file} --variants ${name}
                  OUTPUT_VARIABLE printed ERROR_VARIABLE why RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${why}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${printed}")
  list(GET lines 0 features)
  list(GET lines 1 lists)
  separate_arguments(features UNIX_COMMAND "${features}")
  separate_arguments(lists UNIX_COMMAND "${lists}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lists} ${script})
  set(${variable} ${features} PARENT_SCOPE)
endfunction()

# quillet_shader(target name::space::symbol file [glslc argument...])
# Compiles GLSL to SPIR-V and embeds it, as quillet_embed does. Any shader may include the
# renderer's shared ones, and the GLSL that the build writes from the lists.
function(quillet_shader target qualified_name file)
  string(REGEX MATCH "[^:]+$" symbol ${qualified_name})
  cmake_path(ABSOLUTE_PATH file)
  set(spirv ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.spv)
  add_custom_command(
    OUTPUT ${spirv} DEPENDS ${file} DEPFILE ${spirv}.d VERBATIM
    COMMAND ${GLSLC} --target-env=vulkan1.2 -O -Werror -MD -MF ${spirv}.d ${ARGN}
            -I ${PROJECT_SOURCE_DIR}/src/weft/render/shaders -I ${QUILLET_GENERATED_SHADERS}
            ${file} -o ${spirv})
  quillet_embed(${target} ${qualified_name} ${spirv})
  add_dependencies(${target} quillet_gpu_lists)
endfunction()
