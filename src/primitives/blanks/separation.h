// The module blank policy: how many blank lines two adjacent top-level statements want between
// them. The blank-line scans it works with (`leading_blank_lines`, `trailing_blank_lines`,
// `blank_run_start`) live in source/blank_lines.h.
//
//   import os                       import os
//   def f(): ...          ->                              (two blank lines before a definition)
//                                   def f(): ...
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "syntax/ast.h"

namespace velin::primitives::blanks {

/// The policy's answer for one gap. With `exact` the gap must hold exactly `blank_lines` blank
/// lines; without it the policy asks for no count and the caller decides.
struct Separation {
  bool exact = false;
  uint8_t blank_lines = 2;  // 1 or 2: the policy never asks for more than 2
  bool operator==(const Separation&) const = default;
};

/// True for `if __name__ == "__main__":` written in that order: one `==`, the plain name on the
/// left, one string literal (not implicitly concatenated) of that value on the right.
bool is_main_guard(const syntax::Stmt& statement);

/// True for a function or class definition (decorators belong to it).
bool is_definition(const syntax::Stmt& statement);

/// The blank lines between `previous` and `next`, adjacent statements of the module body; the
/// first rule that applies wins:
///   1. after the main guard: exactly 1;
///   2. two imports: exactly 1 when `group_imports` is set and their groups differ, else none;
///   3. before a definition: exactly 2;   4. after a definition: exactly 2;
///   5. after an import: exactly 1;       6. anything else: none.
Separation statement_separation(const syntax::Stmt& previous, const syntax::Stmt& next,
                                std::span<const std::string> first_party, bool group_imports);

}  // namespace velin::primitives::blanks
