find_program(GLSLC glslc REQUIRED)

# quillet_shader(target name::space::symbol file [glslc argument...])
# Compiles GLSL to SPIR-V and embeds it, as quillet_embed does. Any shader may include the
# renderer's shared ones, and kinds.glsl, which the build makes from weft/display/kinds.h.
set(QUILLET_GENERATED_SHADERS ${PROJECT_BINARY_DIR}/generated/shaders)
set(QUILLET_KINDS_GLSL ${QUILLET_GENERATED_SHADERS}/kinds.glsl)

function(quillet_shader target qualified_name file)
  string(REGEX MATCH "[^:]+$" symbol ${qualified_name})
  cmake_path(ABSOLUTE_PATH file)
  set(spirv ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.spv)
  add_custom_command(
    OUTPUT ${spirv} DEPENDS ${file} ${QUILLET_KINDS_GLSL} DEPFILE ${spirv}.d VERBATIM
    COMMAND ${GLSLC} --target-env=vulkan1.2 -O -Werror -MD -MF ${spirv}.d ${ARGN}
            -I ${PROJECT_SOURCE_DIR}/src/weft/render/shaders -I ${QUILLET_GENERATED_SHADERS}
            ${file} -o ${spirv})
  quillet_embed(${target} ${qualified_name} ${spirv})
  add_dependencies(${target} weft_kinds_glsl_file)
endfunction()
