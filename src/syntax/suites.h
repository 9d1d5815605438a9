// Which statements hold suites of their own.
#pragma once

#include "syntax/ast_base.h"

namespace velin::syntax {

/// True for the statements that hold suites: definitions and compound statements.
constexpr bool has_suites(StmtKind kind) {
  switch (kind) {
    case StmtKind::kFunctionDef: case StmtKind::kClassDef: case StmtKind::kFor: case StmtKind::kWhile:
    case StmtKind::kIf: case StmtKind::kWith: case StmtKind::kMatch: case StmtKind::kTry:
      return true;
    default:
      return false;
  }
}

}  // namespace velin::syntax
