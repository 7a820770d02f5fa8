find_program(GLSLC glslc REQUIRED)

# quillet_shader(target name::space::symbol file [glslc argument...])
# Compiles GLSL to SPIR-V and embeds it, as quillet_embed does. Any shader may include the
# renderer's shared ones.
function(quillet_shader target qualified_name file)
  string(REGEX MATCH "[^:]+$" symbol ${qualified_name})
  cmake_path(ABSOLUTE_PATH file)
  set(spirv ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.spv)
  add_custom_command(
    OUTPUT ${spirv} DEPENDS ${file} DEPFILE ${spirv}.d VERBATIM
    COMMAND ${GLSLC} --target-env=vulkan1.2 -O -Werror -MD -MF ${spirv}.d ${ARGN}
            -I ${PROJECT_SOURCE_DIR}/src/weft/render/shaders ${file} -o ${spirv})
  quillet_embed(${target} ${qualified_name} ${spirv})
endfunction()
