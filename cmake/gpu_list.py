#!/usr/bin/env python3
"""Writes a C++ header and a GLSL include from one list of what the CPU hands the GPU.

    gpu_list.py LIST HEADER GLSL
    gpu_list.py LIST --variants NAME  prints the features of the list's variants NAME, space apart
                                      and in hex, then the lists it read, for CMake to run on

A list is lines of words; an indented line belongs to the item above it, and the lines of `#`
comments just above an item or one of its lines become its comment on both sides.

    namespace weft::display          the C++ namespace of what follows
    include weft/display/x.h         a header the C++ side includes

    struct Name std430|std140 MODE   a struct that the GPU reads, as the C++ struct `Name` holds
      TYPE name[, TYPE name] = member[, member]
                                     GLSL members, and the C++ members that hold the same bytes;
                                     TYPE is float, int, uint, vec2, vec4, uvec4 or a struct above.
                                     MODE says how GLSL gets it: `struct`, a struct of that name;
                                     `members`, a macro NAME_MEMBERS for a block's body; `record`,
                                     per-instance vertex inputs and the varyings that carry them
                                     (NAME_INPUTS, NAME_VARYINGS(qualifiers) and READ_NAME()).
    enum Name std::uint32_t PREFIX   an enum, its values one to a line; GLSL gets PREFIX_VALUE
    bits space                       flags of a mask: `name bit` lines; C++ gets them in namespace
                                     `space`, GLSL as NAME_SPACE
    kind Name dump-name CONSTANT     a kind of display record, and what its lines say of it (see
                                     weft/display/kinds.list)
    kinds path.list                  the list whose kinds are numbered there, below src/
    variants name space              the features of a shader's variants, one to a line: the
                                     names of the kinds it draws (a bit for each kind's number)
                                     and of the flags of `bits space` above; C++ gets the masks as
                                     `name_variants`, and CMake through --variants

The C++ side cannot be written from the list without giving up the structs' own functions, so it
is checked instead: `gpu_layout::Name<T>` fails to compile unless T lays out its members where the
GPU reads them, and the header's owner instantiates it beside the struct.
"""

import re
import sys
from pathlib import Path

SCALARS = {"float": "float", "int": "signed", "uint": "unsigned"}
# GLSL type -> (size, alignment); vec3 and arrays are left out, whose layouts differ the most.
BASIC = {"float": (4, 4), "int": (4, 4), "uint": (4, 4), "vec2": (8, 8), "uvec2": (8, 8),
         "vec4": (16, 16), "uvec4": (16, 16)}
RECORD_WORDS = ["radii", "fill", "border", "params", "uv"]
COLOUR_WORDS = {"fill": "fill", "border": "border", "uv": "uv"}
OVERDRAW = {"none": "None", "pixel": "Pixel", "softness": "Softness", "blur": "Blur"}
ATLAS = {("glyph", "params.z"): "GlyphInParamsZ", ("image", "params.x"): "ImageInParamsX"}


class ListError(Exception):
    pass


def upper_snake(name):
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name).upper()


def split_top(text):
    """Splits at the commas that lie outside angle brackets."""
    parts, depth, start = [], 0, 0
    for index, char in enumerate(text):
        depth += {"<": 1, ">": -1}.get(char, 0)
        if char == "," and depth == 0:
            parts.append(text[start:index])
            start = index + 1
    return [part.strip() for part in parts + [text[start:]] if part.strip()]


class Item:
    def __init__(self, words, comment, number):
        self.words, self.comment, self.number, self.lines = words, comment, number, []


def read(path):
    items, comment = [], []
    for number, raw in enumerate(Path(path).read_text().splitlines(), 1):
        text = raw.strip()
        if not text:
            comment = []
        elif text.startswith("#"):
            comment.append(text[1:].strip())
        elif raw[0].isspace():
            if not items:
                raise ListError(f"{path}:{number}: an indented line belongs to no item")
            items[-1].lines.append((text.split(), " ".join(text.split()), comment, number))
            comment = []
        else:
            items.append(Item(text.split(), comment, number))
            comment = []
    return items


class Struct:
    def __init__(self, item, structs):
        if len(item.words) != 4 or item.words[2] not in ("std140", "std430") or \
                item.words[3] not in ("struct", "members", "record"):
            raise ListError(f"line {item.number}: struct Name std140|std430 struct|members|record")
        _, self.name, self.rules, self.mode = item.words
        self.comment = item.comment
        self.groups = []  # ([(type, name, offset, size)], [member], comment)
        offset, align = 0, 4
        for _, text, comment, number in item.lines:
            glsl, _, cpp = text.partition("=")
            members = []
            for each in split_top(glsl):
                kind, name = each.split()
                if kind in BASIC:
                    size, member_align = BASIC[kind]
                elif kind in structs:
                    size, member_align = structs[kind].size_align(self.rules)
                else:
                    raise ListError(f"line {number}: no GLSL type {kind}")
                start = -(-offset // member_align) * member_align
                if members and start != offset:
                    raise ListError(f"line {number}: {name} would leave padding in its group")
                members.append((kind, name, start, size))
                offset, align = start + size, max(align, member_align)
            cpp_members = split_top(cpp)
            if not members or not cpp_members:
                raise ListError(f"line {number}: GLSL members = C++ members")
            self.groups.append((members, cpp_members, comment))
        self.align = align
        # An array of structs steps by the rounded size; a block or the vertex inputs end with
        # their last member.
        self.size = -(-offset // align) * align if self.mode == "struct" else offset

    def size_align(self, rules):
        align = max(self.align, 16) if rules == "std140" else self.align
        return -(-self.size // align) * align, align

    def glsl_members(self):
        return [member for members, _, _ in self.groups for member in members]

    def cpp_check(self):
        lines = [f"template <class T>", f"struct {self.name} {{",
                 f"  static_assert(sizeof(T) == {self.size}, \"{self.name} is not the "
                 f"{self.size} bytes that the shaders read\");"]
        for members, cpp, _ in self.groups:
            start = members[0][2]
            span = members[-1][2] + members[-1][3] - start
            names = ", ".join(member[1] for member in members)
            at = f"offsetof(T, {cpp[0]}) == {start}"
            lines.append(f"  static_assert({at}, \"{self.name}::{cpp[0]} is not where the "
                         f"shaders read {names}\");")
            for before, after in zip(cpp, cpp[1:]):
                lines.append(f"  static_assert(offsetof(T, {after}) == offsetof(T, {before}) + "
                             f"sizeof(T::{before}), \"{self.name}::{after} does not follow "
                             f"{before}\");")
            total = " + ".join(f"sizeof(T::{member})" for member in cpp)
            lines.append(f"  static_assert({total} == {span}, \"{self.name}::{', '.join(cpp)} "
                         f"is not the {span} bytes of {names}\");")
            if len(members) == 1 and len(cpp) == 1 and members[0][0] in SCALARS:
                trait = {"float": "std::is_floating_point_v", "int": "std::is_signed_v",
                         "uint": "std::is_unsigned_v"}[members[0][0]]
                lines.append(f"  static_assert({trait}<decltype(T::{cpp[0]})>, "
                             f"\"{self.name}::{cpp[0]} is not a {members[0][0]}\");")
        lines += ["  static constexpr bool matches = true;", "};"]
        if self.mode == "record":
            types = ", ".join(f'"{kind}"' for kind, _, _, _ in self.glsl_members())
            lines += ["", f"/// The GLSL type of each of {self.name}'s words, in the order of the "
                      "vertex stage's locations.",
                      f"inline constexpr std::array<std::string_view, "
                      f"{len(self.glsl_members())}> {upper_snake(self.name).lower()}_words{{"
                      f"{types}}};"]
        return lines

    def glsl(self):
        members = self.glsl_members()
        described = []
        for group, _, comment in self.groups:
            text = ", ".join(member[1] for member in group)
            described += [f"//   {text}: {line}" for line in comment] if comment else []
        upper = upper_snake(self.name)
        if self.mode == "struct":
            body = [f"struct {self.name} {{"]
            for (group, _, comment) in self.groups:
                body += [f"  // {line}" for line in comment]
                body += [f"  {kind} {name};" for kind, name, _, _ in group]
            return body + ["};"]
        if self.mode == "members":
            return described + [f"#define {upper}_MEMBERS \\"] + \
                [f"  {kind} {name}; \\" for kind, name, _, _ in members[:-1]] + \
                [f"  {members[-1][0]} {members[-1][1]};"]
        inputs = [f"  layout(location = {index}) in {kind} in_{name};"
                  for index, (kind, name, _, _) in enumerate(members)]
        varyings = [f"  layout(location = {index}) QUALIFIERS {kind} {name};"
                    for index, (kind, name, _, _) in enumerate(members)]
        copies = [f"  {name} = in_{name};" for _, name, _, _ in members]

        def macro(head, body):
            return [head + " \\"] + [line + " \\" for line in body[:-1]] + [body[-1]]
        return (["// The words at the vertex stage's per-instance inputs, in_<word>, and as varyings,",
                 "// whose qualifiers the includer gives (flat in or flat out)."] +
                macro(f"#define {upper}_INPUTS", inputs) +
                macro(f"#define {upper}_VARYINGS(QUALIFIERS)", varyings) +
                macro(f"#define READ_{upper}()", copies))


def doc(comment, indent=""):
    return [f"{indent}/// {line}" for line in comment]


class Kind:
    def __init__(self, item, record):
        if len(item.words) != 4:
            raise ListError(f"line {item.number}: kind Name dump-name CONSTANT")
        _, self.name, self.dump, self.constant = item.words
        self.comment = item.comment
        self.colours, self.corners, self.fill_is_opacity, self.banded = [], False, False, False
        self.overdraw, self.atlas, self.moves, self.words = None, None, [], {}
        for words, _, _, number in item.lines:
            head, rest = words[0], words[1:]
            word = head.split(".")[0]
            if word in record and word in RECORD_WORDS:
                if len(rest) != 1 or (word == "params") != ("." in head) or head == "params.y":
                    raise ListError(f"line {number}: a word, or params.x, .z or .w, and its name")
                self.words[head] = rest[0]
            elif head == "colours" and set(rest) <= set(COLOUR_WORDS) and "fill" in rest:
                self.colours = rest
            elif head == "overdraw" and len(rest) == 1 and rest[0] in OVERDRAW:
                self.overdraw = OVERDRAW[rest[0]]
            elif head == "atlas" and tuple(rest) in ATLAS:
                self.atlas = ATLAS[tuple(rest)]
            elif head == "moves" and set(rest) <= {"radii", "uv"}:
                self.moves = rest
            elif head in ("corners", "fill-is-opacity", "banded") and not rest:
                setattr(self, head.replace("-", "_"), True)
            else:
                raise ListError(f"line {number}: {' '.join(words)} says nothing of a kind")
        if self.overdraw is None or not self.colours:
            raise ListError(f"line {item.number}: a kind needs its colours and its overdraw")

    def cpp(self):
        colours = " | ".join(f"colour_word::{word}" for word in self.colours)
        params = ", ".join(f'"{self.words.get("params." + axis, "")}"'
                           for axis in "xyzw")
        names = ", ".join(f'.{word} = "{self.words.get(word, "")}"' for word in
                          ("radii", "fill", "border")) + f", .params = {{{params}}}, " + \
            f'.uv = "{self.words.get("uv", "")}"'
        return [f"    {{.kind = Kind::{self.name},",
                f'     .name = "{self.dump}",',
                f'     .glsl = "{self.constant}",',
                f"     .colours = {colours},",
                f"     .fill_is_opacity = {str(self.fill_is_opacity).lower()},",
                f"     .corners = {str(self.corners).lower()},",
                f"     .atlas = AtlasPage::{self.atlas or 'NoAtlas'},",
                f"     .overdraw = Overdraw::{self.overdraw},",
                f"     .words = {{{names}}}}},"]


# The masks that the shaders ask of a kind: a bit for each kind that has it.
MASKS = [
    ("BORDER_IS_COLOUR", lambda kind: "border" in kind.colours),
    ("UV_IS_COLOUR", lambda kind: "uv" in kind.colours),
    ("NO_OVERDRAW", lambda kind: kind.overdraw == "None"),
    ("SOFTNESS_OVERDRAW", lambda kind: kind.overdraw == "Softness"),
    ("BLUR_OVERDRAW", lambda kind: kind.overdraw == "Blur"),
    ("BANDED", lambda kind: kind.banded),
    ("RADII_ARE_POINTS", lambda kind: "radii" in kind.moves),
    ("UV_IS_POINT", lambda kind: "uv" in kind.moves),
]


def source_root(list_path):
    """The src folder that a list lies in, from which lists name each other."""
    path = Path(list_path).resolve()
    for folder in path.parents:
        if folder.name == "src":
            return folder
    raise ListError("the list lies in no src folder")


def kind_numbers(list_path):
    """The number of each kind in a list of kinds, by its name."""
    kinds = [item.words[1] for item in read(list_path) if item.words[0] == "kind"]
    if not kinds:
        raise ListError(f"{list_path} has no kinds")
    return {name: number for number, name in enumerate(kinds)}


class Variants:
    def __init__(self, item, kinds, flags):
        if len(item.words) != 3:
            raise ListError(f"line {item.number}: variants name space")
        _, self.name, space = item.words
        if space not in flags:
            raise ListError(f"line {item.number}: no bits {space} above")
        if kinds is None:
            raise ListError(f"line {item.number}: the variants follow the kinds they name")
        bits = flags[space]
        lowest = min(bits.values())
        if len(kinds) > lowest:
            raise ListError(f"line {item.number}: the kinds' bits run into the flags of {space}")
        self.comment, self.masks = item.comment, []
        for words, text, comment, number in item.lines:
            mask = 0
            for word in words:
                if word in kinds:
                    mask |= 1 << kinds[word]
                elif word in bits:
                    mask |= 1 << bits[word]
                else:
                    raise ListError(f"line {number}: {word} is neither a kind nor one of {space}")
            if any(mask == earlier for earlier, _, _ in self.masks):
                raise ListError(f"line {number}: a variant twice")
            self.masks.append((mask, text, comment))
        if not self.masks:
            raise ListError(f"line {item.number}: variants without a line")

    def cpp(self):
        lines = doc(self.comment) + [f"inline constexpr std::array<std::uint32_t, "
                                     f"{len(self.masks)}> {self.name}_variants{{"]
        for mask, text, comment in self.masks:
            lines += doc(comment, "    ") + [f"    {mask:#x},  // {text}"]
        return lines + ["};", ""]


def generate(list_path, variants_asked=None):
    items = read(list_path)
    namespace, includes, structs, kinds = None, [], {}, []
    numbered, flags, variants = None, {}, {}
    cpp, glsl = [], []
    std_headers = {"cstddef", "cstdint", "type_traits"}
    for item in items:
        head = item.words[0]
        if head == "namespace":
            namespace = item.words[1]
        elif head == "include":
            includes.append(item.words[1])
        elif head == "struct":
            struct = Struct(item, structs)
            structs[struct.name] = struct
            glsl += ([f"// {line}" for line in item.comment] + struct.glsl() + [""])
        elif head == "enum":
            if len(item.words) != 4:
                raise ListError(f"line {item.number}: enum Name type PREFIX")
            _, name, underlying, prefix = item.words
            cpp += doc(item.comment) + [f"enum class {name} : {underlying} {{"]
            glsl += [f"// {line}" for line in item.comment]
            for number, (words, _, comment, _) in enumerate(item.lines):
                cpp += doc(comment, "  ") + [f"  {words[0]},"]
                suffix = "u" if "uint" in underlying else ""
                glsl += [f"const {'uint' if suffix else 'int'} {prefix}_{upper_snake(words[0])} "
                         f"= {number}{suffix};"]
            cpp += ["};", ""]
            glsl += [""]
        elif head == "bits":
            space = item.words[1]
            flags[space] = {words[0]: int(words[1]) for words, _, _, _ in item.lines
                            if len(words) == 2 and words[1].isdigit()}
            cpp += doc(item.comment) + [f"namespace {space} {{"]
            glsl += [f"// {line}" for line in item.comment]
            for words, _, comment, number in item.lines:
                if len(words) != 2 or not words[1].isdigit() or int(words[1]) > 31:
                    raise ListError(f"line {number}: a flag's name and its bit")
                cpp += doc(comment) + [f"inline constexpr std::uint32_t {words[0]} = "
                                       f"std::uint32_t{{1}} << {words[1]};"]
                glsl += [f"const uint {words[0].upper()}_{space.upper()} = "
                         f"{1 << int(words[1]):#x}u;"]
            cpp += [f"}}  // namespace {space}", ""]
            glsl += [""]
        elif head == "kinds":
            if len(item.words) != 2:
                raise ListError(f"line {item.number}: kinds path.list")
            numbered = kind_numbers(source_root(list_path) / item.words[1])
        elif head == "variants":
            each = Variants(item, numbered, flags)
            variants[each.name] = each
            std_headers |= {"array"}
            cpp += each.cpp()
        elif head == "kind":
            if "Instance" not in structs:
                raise ListError(f"line {item.number}: the kinds follow the record's struct")
            kinds.append(Kind(item, [name for _, name, _, _ in
                                     structs["Instance"].glsl_members()]))
        else:
            raise ListError(f"line {item.number}: no item {head}")

    if kinds:
        std_headers |= {"array", "utility"}
        cpp += ["/// The numbers are part of the record, and the shaders' constants are made from them.",
                "enum class Kind : std::uint8_t {"] + \
            [line for kind in kinds for line in doc(kind.comment, "  ") + [f"  {kind.name},"]] + \
            ["};", "", f"inline constexpr std::size_t kind_count = {len(kinds)};", "",
             "inline constexpr std::array<KindInfo, kind_count> kinds{{"] + \
            [line for kind in kinds for line in kind.cpp()] + \
            ["}};", "", "constexpr const KindInfo& info(Kind kind) {",
             "  return kinds[std::to_underlying(kind)];", "}", ""]
        glsl = [f"const int {kind.constant} = {number};" for number, kind in enumerate(kinds)] + \
            [f"const int KIND_COUNT = {len(kinds)};", "", "// A bit for each kind."] + \
            [f"const int {name} = {sum(1 << number for number, kind in enumerate(kinds) if has(kind)):#x};"
             for name, has in MASKS] + [""] + glsl
    if any(struct.mode == "record" for struct in structs.values()):
        std_headers |= {"array", "string_view"}
    if structs:
        cpp += ["// Each fails to compile unless the C++ struct that it is given lays out its members "
                "where", "// the shaders read them.", "namespace gpu_layout {", ""]
        for struct in structs.values():
            cpp += doc(struct.comment) + struct.cpp_check() + [""]
        cpp += ["}  // namespace gpu_layout", ""]
    if namespace is None:
        raise ListError("the list names no namespace")

    read_lists = [Path(list_path).resolve()] + (
        [source_root(list_path) / item.words[1] for item in items if item.words[0] == "kinds"])
    if variants_asked is not None:
        if variants_asked not in variants:
            raise ListError(f"the list has no variants {variants_asked}")
        return (" ".join(f"{mask:#x}" for mask, _, _ in variants[variants_asked].masks) + "\n" +
                " ".join(path.as_posix() for path in read_lists) + "\n")

    source = Path(list_path).as_posix()
    source = source[source.rindex("/src/") + 5:] if "/src/" in source else source
    made = f"Written by the build from {source}, which says what each line means."
    header = [f"// {made}", "#pragma once", ""] + \
        [f"#include <{name}>" for name in sorted(std_headers)] + [""] + \
        [f'#include "{name}"' for name in includes] + ([""] if includes else []) + \
        [f"namespace {namespace} {{", ""] + cpp + [f"}}  // namespace {namespace}", ""]
    guard = upper_snake(Path(list_path).stem) + "_GLSL"
    shader = [f"// {made}", f"#ifndef {guard}", f"#define {guard}", ""] + glsl + ["#endif", ""]
    return "\n".join(header), "\n".join(shader), read_lists


def write(path, text):
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: gpu_list.py LIST HEADER GLSL, or LIST --variants NAME")
    if sys.argv[2] == "--variants":
        try:
            sys.stdout.write(generate(sys.argv[1], sys.argv[3]))
        except ListError as error:
            sys.exit(f"{sys.argv[1]}: {error}")
        return
    try:
        header, shader, read_lists = generate(sys.argv[1])
    except ListError as error:
        sys.exit(f"{sys.argv[1]}: {error}")
    write(sys.argv[2], header)
    write(sys.argv[3], shader)
    # What the build reads again when any of the lists changes.
    write(sys.argv[2] + ".d", f"{Path(sys.argv[2]).resolve().as_posix()}: " +
          " ".join(path.as_posix() for path in read_lists) + "\n")


if __name__ == "__main__":
    main()
