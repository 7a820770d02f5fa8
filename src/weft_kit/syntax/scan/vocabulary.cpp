/*
 * Holds the word lists of the C-like languages and picks the four that belong to a given one. The
 * lists are constants that last as long as the program, so the references in a returned Vocabulary
 * stay valid and no list is copied. To change how a word is coloured, move it between lists; to
 * add a language, add its lists and a case.
 */
#include "weft_kit/syntax/scan/vocabulary.h"

namespace weft_kit::syntax::scan {
namespace {

// Fills the place of a list that a language lacks, since the references in Vocabulary have to
// refer to something.
constexpr WordSet kNone("");

// Includes words such as "from", "of" and "async", which have a special meaning only in some
// places and are valid names elsewhere.
constexpr WordSet kJsKeywords(
    "as async await break case catch class const continue debugger default delete do else export "
    "extends finally for from function if import in instanceof let new of return static super "
    "switch this throw try typeof var void while with yield");
constexpr WordSet kJsConstants("true false null undefined NaN Infinity");
// Holds just what TypeScript adds, as it is handed out together with the JavaScript list.
constexpr WordSet kTsKeywords(
    "abstract asserts declare enum implements infer interface is keyof module namespace override "
    "private protected public readonly satisfies type unique");
constexpr WordSet kTsTypes("any bigint boolean never number object string symbol unknown");

constexpr WordSet kJsonConstants("true false null");

constexpr WordSet kRustKeywords(
    "as async await break const continue crate dyn else enum extern fn for if impl in let loop "
    "match mod move mut pub ref return self Self static struct super trait type union unsafe use "
    "where while yield");
constexpr WordSet kRustTypes(
    "bool char f32 f64 i8 i16 i32 i64 i128 isize str u8 u16 u32 u64 u128 usize");
constexpr WordSet kRustConstants("true false");

constexpr WordSet kSwiftKeywords(
    "actor any as associatedtype async await break case catch class continue convenience default "
    "defer deinit didSet do else enum extension fallthrough final fileprivate for func get guard "
    "if import in indirect init inout internal is lazy let mutating nonisolated open operator "
    "override private protocol public repeat required rethrows return self Self set some static "
    "struct subscript super switch throw throws try typealias unowned var weak where while "
    "willSet");
constexpr WordSet kSwiftConstants("true false nil");

constexpr WordSet kGoKeywords(
    "break case chan const continue default defer else fallthrough for func go goto if import "
    "interface map package range return select struct switch type var");
// Go predeclares these names but does not reserve them, so a program may give them another
// meaning.
constexpr WordSet kGoTypes(
    "any bool byte comparable complex64 complex128 error float32 float64 int int8 int16 int32 "
    "int64 rune string uint uint8 uint16 uint32 uint64 uintptr");
constexpr WordSet kGoConstants("true false nil iota");

}  // namespace

Vocabulary vocabulary_of(Lang lang) {
  switch (lang) {
    case Lang::JavaScript: return {kJsKeywords, kNone, kNone, kJsConstants};
    case Lang::TypeScript:
    case Lang::Tsx: return {kJsKeywords, kTsKeywords, kTsTypes, kJsConstants};
    case Lang::Rust: return {kRustKeywords, kNone, kRustTypes, kRustConstants};
    // Swift gets no list of types, so "Int" and "String" are in none of its sets.
    case Lang::Swift: return {kSwiftKeywords, kNone, kNone, kSwiftConstants};
    case Lang::Go: return {kGoKeywords, kNone, kGoTypes, kGoConstants};
    // Json ends up here and needs nothing but its constants. A new C-like language without a case
    // of its own would also land here and lose its keywords.
    default: return {kNone, kNone, kNone, kJsonConstants};
  }
}

}  // namespace weft_kit::syntax::scan
