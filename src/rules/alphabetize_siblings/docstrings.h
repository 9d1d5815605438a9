// The docstring pass of alphabetize-siblings: the entries of every structured docstring section
// ("Args:", "Attributes:", ...) follow the declaration order of the documented object's names;
// entries naming nothing declared follow in name order, or keep their places where the object
// is a class (its docstring may describe more than its fields). Each entry moves whole, with
// its continuation lines; the text between entries stays where it is.
//
//   def f(a, b):                    def f(a, b):
//       """Args:                        """Args:
//           b: the second.      ->          a: the first.
//           a: the first.                   b: the second.
//       """                             """
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "source/edit/edit.h"
#include "source/source_context.h"
#include "source/statement_queries.h"
#include "syntax/ast.h"

namespace velin::rules::alphabetize_siblings {

/// The declared names of a documented function or class, in declaration order, and whether an
/// entry naming none of them keeps its place.
struct SignatureEntry {
  std::vector<std::string_view> names;
  bool keep_unmatched = false;
};

/// Docstring literal start → the signature entry of the object it documents.
using SignatureNames = std::unordered_map<uint32_t, SignatureEntry>;

/// The signature names of every def and class docstring of `module`, at any depth: a def's
/// parameters (keyword-only ones in the order the member pass gives them), a class's attributes
/// in body order when it carries the keep directive, else its positional dataclass fields.
SignatureNames signature_names(const source::SourceContext& source, source::Statements module);

/// The edits that sort the entries of each section of `literal`, in section order.
std::vector<primitives::edit::Edit> sort_docstring_entries(const SignatureNames& signatures,
                                                          const source::SourceContext& source,
                                                          const syntax::ExprStringLiteral& literal);

/// The edits of the whole docstring pass: the module docstring, then every def and class
/// docstring in source pre-order.
std::vector<primitives::edit::Edit> docstring_entry_edits(const source::SourceContext& source);

}  // namespace velin::rules::alphabetize_siblings
