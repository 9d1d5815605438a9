// The Python syntax tree: every node kind, in one include.
#pragma once

#include "syntax/ast_base.h"
#include "syntax/ast_expr.h"
#include "syntax/ast_stmt.h"
