#include <algorithm>
#include <optional>
#include <utility>

#include "primitives/comments/comments.h"
#include "primitives/comments/statement_comments.h"
#include "primitives/imports/runs.h"
#include "primitives/orderer/adjacency.h"
#include "primitives/orderer/assemble.h"
#include "rules/alphabetize_siblings/body_plan.h"
#include "source/context_queries.h"
#include "source/line_ending.h"
#include "source/lines.h"
#include "source/suppression/suppressions.h"
#include "support/check.h"
#include "syntax/suites.h"

namespace velin::rules::alphabetize_siblings {
namespace {

using primitives::edit::Edit;
using primitives::edit::SpanText;
using primitives::edit::SplicePiece;
using primitives::orderer::Block;

/// A nested body and what it is planned with. A class body's context takes the keep directive
/// and the field limit of `owner` only once its plan reads them (`with_owner`): most class
/// bodies keep their order, and their plan never does.
struct NestedBody {
  source::Statements statements;
  uint32_t lower_bound = 0;
  SortContext context;
  BodyScope scope;
  const syntax::StmtClassDef* owner = nullptr;
};

/// `context` with the keep directive and the positional field limit of the class `owner`.
SortContext with_owner(const SortContext& context, const syntax::StmtClassDef& owner) {
  SortContext child = context;
  child.keep_directive = primitives::comments::has_keep_comment(context.source, owner);
  child.positional_limit = primitives::orderer::positional_field_limit(owner);
  return child;
}

/// The bodies a statement holds, each with its child context: a class body planned as a class
/// body of its own, a def body as a function body, other suites as the body around them.
std::vector<NestedBody> nested_bodies(const SortContext& context, const syntax::Stmt& statement,
                                      BodyScope scope) {
  std::vector<NestedBody> out;
  if (statement.kind == syntax::StmtKind::kClassDef) {
    const auto& c = statement.as<syntax::StmtClassDef>();
    if (c.body.size() > 0) {
      out.push_back(
          {source::statements_of(c.body), statement.range.start, context, BodyScope::kClassBody, &c});
    }
  } else if (statement.kind == syntax::StmtKind::kFunctionDef) {
    SortContext child = context;
    child.keep_directive = false;
    const source::Statements body = source::statements_of(statement.as<syntax::StmtFunctionDef>().body);
    if (!body.empty()) out.push_back({body, statement.range.start, child, BodyScope::kFunctionBody});
  } else if (syntax::has_suites(statement.kind)) {
    for (const source::Suite& suite : source::statement_suites(statement)) {
      if (!suite.statements.empty()) out.push_back({suite.statements, suite.range.start, context, scope});
    }
  }
  return out;
}

/// True for the statements of module-level code that the sort may move: definitions among the
/// places of definitions, imports inside their runs.
bool may_move(const syntax::Stmt& statement) {
  return statement.kind == syntax::StmtKind::kFunctionDef || statement.kind == syntax::StmtKind::kClassDef ||
         primitives::imports::is_import(statement);
}

/// In module-level code, moves into the block of a statement that keeps its place the comments
/// that close it (`closes_previous_block`: right below it, with blank lines under them). Such a
/// comment belongs to that statement as band-constants reads it, so it must not travel with the
/// statement below and settle under another one, which band-constants would then give it to.
/// The blank lines under it stay in the gap. In a notebook, such a comment that opens a cell
/// stays in the gap, at the top of its cell, whatever stands above it: a block never reaches
/// into the next cell, and the cell boundary already ends a section there.
///
///   """Module."""              """Module."""
///   # a note on the module     # a note on the module
///                       ->
///   import b                   import a
///   import a                   import b
void join_closing_comments(const source::SourceContext& source, source::Statements statements,
                           std::span<Block> blocks) {
  const std::string_view text = source.text();
  for (size_t i = 1; i < statements.size(); ++i) {
    const uint32_t start = statements[i]->range.start;
    const uint32_t line = source::line_start(text, start);
    if (blocks[i].start >= line) continue;
    const std::optional<syntax::TextRange> span =
        primitives::comments::own_line_comment_span(source, blocks[i].start, start);
    if (!span || !primitives::comments::closes_previous_block(source, blocks[i - 1].end, *span, start)) {
      continue;
    }
    const std::span<const uint32_t> cells = source.cell_boundaries();
    if (primitives::orderer::cell_boundary_between(cells, blocks[i - 1].end, span->start)) {
      blocks[i].start = line;
    } else if (!may_move(*statements[i - 1])) {
      blocks[i - 1].end = span->end;
      blocks[i].start = line;
    }
  }
}

/// The range a nested body's blocks cover: its first block's start to its last block's end.
syntax::TextRange body_span(const BodyPlan& plan) {
  VELIN_CHECK(!plan.blocks.empty(), "non-empty blocks");
  return syntax::TextRange(plan.blocks.front().start, plan.blocks.back().end);
}

bool plan_changes_nothing(const BodyPlan& plan) {
  if (!plan.collapse.empty()) return false;
  for (size_t i = 0; i < plan.order.size(); ++i) {
    if (plan.order[i] != i) return false;
  }
  return std::all_of(plan.block_texts.begin(), plan.block_texts.end(),
                     [](const SpanText& t) { return t.is_view(); });
}

/// The text of a planned body from its first block's start to its last block's end.
SpanText render_body(const BodyPlan& plan, const source::SourceContext& source) {
  const std::string_view text = source.text();
  const syntax::TextRange span = body_span(plan);
  if (plan_changes_nothing(plan)) return SpanText::view(text.substr(span.start, span.length()));
  const std::string_view line_break = source::line_break_text(source.line_ending());
  std::string out;
  size_t next_collapse = 0;
  for (size_t p = 0; p < plan.order.size(); ++p) {
    out.append(plan.block_texts[plan.order[p]].text());
    if (p + 1 == plan.order.size()) break;
    while (next_collapse < plan.collapse.size() && plan.collapse[next_collapse] < p) ++next_collapse;
    if (next_collapse < plan.collapse.size() && plan.collapse[next_collapse] == p) {
      out.append(line_break);
    } else {
      out.append(text.substr(plan.blocks[p].end, plan.blocks[p + 1].start - plan.blocks[p].end));
    }
  }
  return SpanText::owned(std::move(out));
}

/// The pending edits inside [start, end] that lie outside every range of `taken` (the nested
/// bodies, whose renderings already hold the edits inside them and on their bounds), as splice
/// pieces; an edit reaching across a bound is left out.
void add_pending_pieces(std::span<const Edit> pending, uint32_t start, uint32_t end,
                        std::span<const syntax::TextRange> taken, std::vector<SplicePiece>& pieces) {
  auto it = std::partition_point(pending.begin(), pending.end(),
                                 [&](const Edit& e) { return e.range.start < start; });
  for (; it != pending.end() && it->range.start <= end; ++it) {
    if (it->range.end > end) continue;
    const bool outside = std::all_of(taken.begin(), taken.end(), [&](const syntax::TextRange& r) {
      if (it->range.is_empty()) return it->range.start < r.start || it->range.start > r.end;
      return it->range.end <= r.start || it->range.start >= r.end;
    });
    if (outside) pieces.push_back({SpanText::owned(std::string(it->content_text())), it->range});
  }
}

bool class_body_keeps_order(const SortContext& context, source::Statements statements);

/// True when planning `statements` (a function body or a suite inside one) and every body in
/// them changes no order and writes every gap as it stands: the runs of adjacent imports of each
/// of them (the one order a function body sorts and the one gap it closes) are in order
/// (`import_runs_in_order`), and the body of every class defined in them keeps its order (a
/// class body sorts its members; never taken for kept with the shortcuts off). The classes are
/// looked at last: their member sort reads.
bool function_body_keeps_order(const SortContext& context, source::Statements statements) {
  const syntax::Stmt* previous = nullptr;
  bool holds_class = false;
  bool imports_looked_at = false;
  for (const syntax::Stmt* statement : statements) {
    if (!imports_looked_at && previous != nullptr && primitives::imports::is_import(*previous) &&
        primitives::imports::is_import(*statement)) {
      if (!import_runs_in_order(context, statements)) return false;
      imports_looked_at = true;
    }
    if (statement->kind == syntax::StmtKind::kClassDef) {
      holds_class = true;
    } else if (statement->kind == syntax::StmtKind::kFunctionDef) {
      if (!function_body_keeps_order(context,
                                     source::statements_of(statement->as<syntax::StmtFunctionDef>().body)))
        return false;
    } else if (syntax::has_suites(statement->kind)) {
      for (const source::Suite& suite : source::statement_suites(*statement)) {
        if (!function_body_keeps_order(context, suite.statements)) return false;
      }
    }
    previous = statement;
  }
  if (!holds_class) return true;
  if (!context.shortcuts) return false;
  return std::all_of(statements.begin(), statements.end(), [&](const syntax::Stmt* statement) {
    return statement->kind != syntax::StmtKind::kClassDef ||
           class_body_keeps_order(context, source::statements_of(statement->as<syntax::StmtClassDef>().body));
  });
}

/// True when every function body, class body and suite nested in `statements` keeps its order;
/// the suites of `statements`' own compound statements are suites of the same kind of body and
/// are asked with `keeps_suite`.
template <class KeepsSuite>
bool nested_bodies_keep_order(const SortContext& context, source::Statements statements,
                              KeepsSuite keeps_suite) {
  for (const syntax::Stmt* statement : statements) {
    if (statement->kind == syntax::StmtKind::kFunctionDef) {
      if (!function_body_keeps_order(context,
                                     source::statements_of(statement->as<syntax::StmtFunctionDef>().body)))
        return false;
    } else if (statement->kind == syntax::StmtKind::kClassDef) {
      if (!class_body_keeps_order(context, source::statements_of(statement->as<syntax::StmtClassDef>().body)))
        return false;
    } else if (syntax::has_suites(statement->kind)) {
      for (const source::Suite& suite : source::statement_suites(*statement)) {
        if (!keeps_suite(context, suite.statements)) return false;
      }
    }
  }
  return true;
}

/// True when planning `statements` (a class body or a suite inside one) and every body in them
/// changes no order and closes no gap: the body's own plan keeps its order, and so does the plan
/// of every function body, class body and suite in it. The body's own order is looked at first:
/// a body that moves is planned in full, which looks at its members' reads again anyway, and
/// at every body nested in it.
bool class_body_keeps_order(const SortContext& context, source::Statements statements) {
  return class_body_order_kept(context, statements) &&
         nested_bodies_keep_order(context, statements, class_body_keeps_order);
}

/// True when planning `statements` (the module, or a suite of module-level code) and every body
/// in them changes no order and closes no gap: the body's own plan keeps its order, and so does
/// the plan of every function body, class body and suite in it. The body's own statements are
/// looked at first: most of the module's suites hold no definition and no run of imports.
bool module_body_keeps_order(const SortContext& context, source::Statements statements) {
  return module_body_order_kept(context, statements) &&
         nested_bodies_keep_order(context, statements, module_body_keeps_order);
}

/// True when every pending edit ends before `offset`.
bool pending_edits_end_before(std::span<const Edit> pending, uint32_t offset) {
  return std::all_of(pending.begin(), pending.end(), [&](const Edit& e) { return e.range.end < offset; });
}

/// True when a pending edit (sorted by start) overlaps or touches `range`.
bool touches_pending_edit(std::span<const Edit> pending, syntax::TextRange range) {
  for (const Edit& e : pending) {
    if (e.range.start > range.end) return false;
    if (e.range.end >= range.start) return true;
  }
  return false;
}

/// `apply_alphabetize`; for a class body, `owner` is its class, whose keep directive and field
/// limit `outer` does not hold yet: the shortcuts for a body that keeps its order read neither.
BodyPlan plan_body(const SortContext& outer, source::Statements statements, uint32_t lower_bound,
                   BodyScope scope, const syntax::StmtClassDef* owner) {
  BodyPlan plan;
  if (statements.empty()) return plan;
  const source::SourceView view = source::view_of(outer.source);
  const std::string_view text = outer.source.text();
  const auto body_keeps_order = [&] {
    switch (scope) {
      case BodyScope::kFunctionBody: return function_body_keeps_order(outer, statements);
      case BodyScope::kClassBody: return outer.shortcuts && class_body_keeps_order(outer, statements);
      case BodyScope::kModuleBody: return module_body_keeps_order(outer, statements);
    }
    return false;
  };
  const bool keeps_order = view.cells.empty() && body_keeps_order();
  if (keeps_order) {
    // Nothing in the body moves and no pending edit reaches it: its plan keeps every block as
    // written, and what the body around it reads of the plan is the blocks' hull. The hull
    // starts at or after `lower_bound`: when every pending edit ends before that, none reaches
    // it and the body is left to the text around it, with no blocks.
    if (pending_edits_end_before(outer.pending_edits, lower_bound)) return plan;
    const Block hull = primitives::orderer::blocks_hull(view, statements, lower_bound);
    if (!touches_pending_edit(outer.pending_edits, syntax::TextRange(hull.start, hull.end))) {
      plan.blocks.push_back(hull);
      return plan;
    }
  }
  std::optional<SortContext> owned;
  if (owner != nullptr) owned.emplace(with_owner(outer, *owner));
  const SortContext& context = owned ? *owned : outer;
  plan.blocks = primitives::orderer::split_blocks(view, statements, lower_bound);
  if (scope == BodyScope::kModuleBody) join_closing_comments(context.source, statements, plan.blocks);
  std::vector<uint32_t> pinned_starts;
  for (size_t i = 0; i < statements.size(); ++i) {
    const syntax::Stmt& statement = *statements[i];
    const Block block = plan.blocks[i];
    VELIN_CHECK(block.start <= block.end, "assertion failed: start.raw <= end.raw");
    const std::vector<NestedBody> bodies = nested_bodies(context, statement, scope);
    const bool pinned = suppression::is_suppressed_or_marked(context.source.suppressions(), block.start,
                                                             block.end, RuleId::kAlphabetizeSiblings);
    std::vector<syntax::TextRange> spans;
    std::vector<SplicePiece> pieces;
    for (const NestedBody& body : bodies) {
      BodyPlan nested = plan_body(body.context, body.statements, body.lower_bound, body.scope, body.owner);
      if (nested.blocks.empty()) continue;  // kept as written, and no pending edit reaches it
      spans.push_back(body_span(nested));
      if (pinned) {
        for (diagnostics::Fix& fix : body_plan_fixes(nested, context.source)) {
          for (Edit& e : fix.edits) plan.inner_edits.push_back(std::move(e));
        }
      } else {
        pieces.push_back({render_body(nested, context.source), spans.back()});
      }
    }
    add_pending_pieces(context.pending_edits, block.start, block.end, spans, pieces);
    std::sort(pieces.begin(), pieces.end(), [](const SplicePiece& a, const SplicePiece& b) {
      return a.range.start != b.range.start ? a.range.start < b.range.start
                                            : a.range.is_empty() && !b.range.is_empty();
    });
    if (pinned) {
      pinned_starts.push_back(statement.range.start);
      // The edits in the stretches around the suites leave on their own; the block stays.
      std::erase_if(pieces, [&](const SplicePiece& p) {
        return std::any_of(spans.begin(), spans.end(),
                           [&](const syntax::TextRange& r) { return r == p.range; });
      });
      for (SplicePiece& piece : pieces) {
        if (auto e = primitives::edit::replacement_edit(text, piece.range.start, piece.range.end,
                                                        piece.text.text())) {
          plan.inner_edits.push_back(std::move(*e));
        }
      }
      plan.block_texts.push_back(SpanText::view(text.substr(block.start, block.end - block.start)));
      continue;
    }
    plan.block_texts.push_back(primitives::edit::splice_replacements(text, block.start, block.end, pieces));
  }
  std::sort(pinned_starts.begin(), pinned_starts.end());
  plan.order.resize(statements.size());
  for (size_t i = 0; i < statements.size(); ++i) plan.order[i] = i;
  plan.collapse = plan_alphabetize(context, statements, plan.blocks, plan.order, scope, pinned_starts);
  return plan;
}

}  // namespace

BodyPlan apply_alphabetize(const SortContext& context, source::Statements statements, uint32_t lower_bound,
                           BodyScope scope) {
  return plan_body(context, statements, lower_bound, scope, nullptr);
}

std::vector<diagnostics::Fix> body_plan_fixes(const BodyPlan& plan, const source::SourceContext& source) {
  std::vector<diagnostics::Fix> fixes;
  if (plan.blocks.empty()) return fixes;
  if (source.cell_boundaries().empty() && plan_changes_nothing(plan)) return fixes;
  const primitives::orderer::BlockOrder order(plan.order.begin(), plan.order.end());
  const primitives::orderer::AssemblyPlan assembly{plan.blocks, order, plan.block_texts};
  primitives::orderer::AssemblyCursor cursor;
  const source::SourceView view = source::view_of(source);
  while (auto chunk = primitives::orderer::assemble_sort_edits(
             cursor, view, assembly, plan.collapse, source::line_break_text(source.line_ending()))) {
    if (!chunk->empty()) fixes.push_back(diagnostics::Fix{std::move(*chunk)});
  }
  return fixes;
}

}  // namespace velin::rules::alphabetize_siblings
