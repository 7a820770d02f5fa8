// The shaders as compiled read what the C++ side writes: the instance record's words at their
// vertex inputs, and the members of the surface uniforms and the spring tracks where the structs
// keep them. Read from the SPIR-V, so that a shader that declares any of them by hand and differs
// fails here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "embedded/reflected_quad_vert.h"
#include "embedded/reflected_spring_quad_vert.h"
#include "embedded/reflected_surface_vert.h"
#include "weft/display/instance.h"
#include "weft/render/spring_tracks.h"
#include "weft/render/surface_renderer.h"

namespace weft::render {
namespace {

// Opcodes, decorations and storage classes of SPIR-V.
constexpr std::uint32_t op_type_int = 21, op_type_float = 22, op_type_vector = 23,
                        op_type_runtime_array = 29, op_type_struct = 30, op_type_pointer = 32,
                        op_variable = 59, op_decorate = 71, op_member_decorate = 72;
constexpr std::uint32_t array_stride = 6, built_in = 11, location = 30, offset = 35;
constexpr std::uint32_t input = 1, uniform = 2, storage_buffer = 12;

/// A scalar or vector type: "float" or "uint", and how many.
using Shape = std::pair<std::string_view, std::uint32_t>;

template <class T>
struct CppShape {
  static Shape of() {
    if constexpr (std::is_floating_point_v<T>)
      return {"float", 1};
    else if constexpr (std::is_unsigned_v<T>)
      return {"uint", 1};
    // The geometry that the structs hold (rects, corners, bounds, times) is all floats.
    else
      return {"float", sizeof(T) / 4};
  }
};
template <class T, std::size_t n>
struct CppShape<std::array<T, n>> {
  static Shape of() { return {CppShape<T>::of().first, n}; }
};
#define SHAPE(Struct, member) CppShape<decltype(Struct::member)>::of()

/// What a module says of its types and variables.
struct Module {
  struct Variable {
    std::uint32_t storage;
    std::uint32_t type;  ///< What it points to.
  };
  std::map<std::uint32_t, std::vector<std::uint32_t>> types;  ///< Opcode, then operands.
  std::map<std::uint32_t, std::uint32_t> pointee;
  std::map<std::uint32_t, std::map<std::uint32_t, std::uint32_t>> member_offsets;
  std::map<std::uint32_t, std::map<std::uint32_t, std::uint32_t>> decorations;
  std::vector<std::pair<std::uint32_t, Variable>> variables;

  explicit Module(std::string_view code) {
    std::vector<std::uint32_t> words(code.size() / 4);
    std::memcpy(words.data(), code.data(), words.size() * 4);
    for (std::size_t at = 5; at < words.size();) {
      const std::uint32_t count = words[at] >> 16, op = words[at] & 0xffff;
      // One past the end for the last instruction, where it has no operands.
      const std::uint32_t* operand = words.data() + at + 1;
      if (op >= op_type_int && op <= op_type_struct) {
        types[operand[0]].assign(operand + 1, operand + count - 1);
        types[operand[0]].insert(types[operand[0]].begin(), op);
      } else if (op == op_type_pointer) {
        pointee[operand[0]] = operand[2];
      } else if (op == op_variable) {
        variables.push_back({operand[1], {operand[2], pointee.at(operand[0])}});
      } else if (op == op_decorate && count >= 3) {
        decorations[operand[0]][operand[1]] = count > 3 ? operand[2] : 0;
      } else if (op == op_member_decorate && operand[2] == offset) {
        member_offsets[operand[0]][operand[1]] = operand[3];
      }
      at += count;
    }
  }

  std::optional<std::uint32_t> decoration(std::uint32_t id, std::uint32_t which) const {
    const auto found = decorations.find(id);
    if (found == decorations.end() || !found->second.contains(which)) return std::nullopt;
    return found->second.at(which);
  }
  /// The members' offsets, in their order.
  std::vector<std::uint32_t> offsets(std::uint32_t id) const {
    std::vector<std::uint32_t> in_order;
    for (const auto& [member, at] : member_offsets.at(id)) in_order.push_back(at);
    return in_order;
  }
  /// The struct that the one variable of this storage class holds.
  std::uint32_t block(std::uint32_t storage) const {
    std::optional<std::uint32_t> found;
    for (const auto& [id, variable] : variables) {
      if (variable.storage != storage) continue;
      EXPECT_FALSE(found) << "more than one block of storage class " << storage;
      found = variable.type;
    }
    return found.value();
  }
  /// The type of a struct's member.
  std::uint32_t member(std::uint32_t id, std::size_t index) const {
    return types.at(id).at(1 + index);
  }
  Shape shape(std::uint32_t type) const {
    const std::vector<std::uint32_t>& described = types.at(type);
    if (described[0] == op_type_vector) return {shape(described[1]).first, described[2]};
    if (described[0] == op_type_float) return {"float", 1};
    if (described[0] == op_type_int && described[2] == 0) return {"uint", 1};
    return {"other", 0};
  }
  /// The members' offsets and shapes, in their order.
  std::vector<std::pair<std::uint32_t, Shape>> layout(std::uint32_t id) const {
    std::vector<std::pair<std::uint32_t, Shape>> members;
    for (const auto& [index, at] : member_offsets.at(id))
      members.push_back({at, shape(member(id, index))});
    return members;
  }
  /// The vertex inputs that are not built in, by location.
  std::map<std::uint32_t, Shape> inputs() const {
    std::map<std::uint32_t, Shape> found;
    for (const auto& [id, variable] : variables) {
      if (variable.storage != input || decoration(id, built_in)) continue;
      found[decoration(id, location).value()] = shape(variable.type);
    }
    return found;
  }
};

TEST(ShaderInterface, TheVertexStageReadsEachWordOfTheRecordWhereTheInstanceHasIt) {
  using display::Instance;
  const std::map<std::uint32_t, Shape> expected{{offsetof(Instance, rect) / 16, {"float", 4}},
                                                {offsetof(Instance, radii) / 16, {"float", 4}},
                                                {offsetof(Instance, fill) / 16, {"float", 4}},
                                                {offsetof(Instance, border) / 16, {"float", 4}},
                                                {offsetof(Instance, params) / 16, {"float", 4}},
                                                {offsetof(Instance, uv) / 16, {"float", 4}},
                                                {offsetof(Instance, clip) / 16, {"float", 4}},
                                                {offsetof(Instance, fade) / 16, {"uint", 4}}};
  ASSERT_EQ(expected.size(), sizeof(Instance) / 16);
  EXPECT_EQ(Module(reflected::reflected_quad_vert()).inputs(), expected);
  EXPECT_EQ(Module(reflected::reflected_spring_quad_vert()).inputs(), expected);
}

TEST(ShaderInterface, TheSurfaceShaderReadsItsUniformsWhereTheStructHasThem) {
#define MEMBER(name)                                              \
  std::pair<std::uint32_t, Shape> {                               \
    offsetof(SurfaceUniforms, name), SHAPE(SurfaceUniforms, name) \
  }
  const Module module(reflected::reflected_surface_vert());
  EXPECT_EQ(module.layout(module.block(uniform)),
            (std::vector{MEMBER(node), MEMBER(image), MEMBER(radii), MEMBER(clip), MEMBER(fade),
                         MEMBER(color), MEMBER(sampling), MEMBER(orient)}));
#undef MEMBER
}

TEST(ShaderInterface, TheSpringShaderReadsTracksWhereTheStructsHaveThem) {
  const Module module(reflected::reflected_spring_quad_vert());
  // Of the two buffers, the nodes' holds structs and the ids' numbers.
  std::optional<std::uint32_t> nodes;
  for (const auto& [id, variable] : module.variables) {
    if (variable.storage != storage_buffer) continue;
    const std::uint32_t array = module.member(variable.type, 0);
    ASSERT_EQ(module.types.at(array)[0], op_type_runtime_array);
    if (module.types.at(module.types.at(array)[1])[0] == op_type_struct) nodes = array;
  }
  ASSERT_TRUE(nodes);
  EXPECT_EQ(module.decoration(*nodes, array_stride), sizeof(SpringNode));

  const std::uint32_t node = module.types.at(*nodes)[1];
  EXPECT_EQ(module.offsets(node),
            (std::vector<std::uint32_t>{offsetof(SpringNode, x), offsetof(SpringNode, y),
                                        offsetof(SpringNode, opacity)}));
#define MEMBER(name)                                      \
  std::pair<std::uint32_t, Shape> {                       \
    offsetof(SpringTrack, name), SHAPE(SpringTrack, name) \
  }
  // Rates are the decay and the frequency, one vector in the shader.
  std::vector expected{MEMBER(coefficients), MEMBER(decay_rate), MEMBER(goal),  MEMBER(kind),
                       MEMBER(start),        MEMBER(duration),   MEMBER(unused)};
#undef MEMBER
  expected[1].second.second += SHAPE(SpringTrack, angular_frequency).second;
  EXPECT_EQ(module.layout(module.member(node, 0)), expected);
  for (const std::uint32_t track : {0, 1, 2})
    EXPECT_EQ(module.member(node, track), module.member(node, 0));
}

}  // namespace
}  // namespace weft::render
