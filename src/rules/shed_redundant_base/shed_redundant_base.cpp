#include "rules/shed_redundant_base/shed_redundant_base.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "primitives/binding/binding_table.h"
#include "primitives/range/ranges.h"
#include "primitives/walk/name_collectors.h"
#include "source/body_walk.h"
#include "source/context_queries.h"
#include "source/source_context.h"
#include "support/check.h"
#include "syntax/token_scan.h"

namespace velin::rules::shed_redundant_base {
namespace {

using diagnostics::Edit;
using primitives::binding::BindingTable;
using syntax::TextRange;

constexpr std::string_view kObject = "object";

bool is_object_name(const syntax::Expr& expr) {
  return expr.is<syntax::ExprName>() && expr.as<syntax::ExprName>().id.view() == kObject;
}

/// True when a `metaclass=` or `**` keyword may choose a metaclass that reads the base tuple.
bool may_pass_bases_to_metaclass(const syntax::Arguments& arguments) {
  return std::ranges::any_of(arguments.keywords, [](const syntax::Keyword& keyword) {
    return !keyword.arg.present() || keyword.arg.view() == "metaclass";
  });
}

/// True when a class body binds `object` anywhere (conditional bindings included).
bool class_body_binds_object(const syntax::StmtClassDef& owner) {
  primitives::walk::WrittenNames written;
  written.visit_body(owner.body);
  return std::ranges::find(written.names, kObject) != written.names.end();
}

/// True when the scope `def` opens binds `object`.
bool function_binds_object(const BindingTable& table, const syntax::Stmt& def) {
  const primitives::binding::ScopeId* scope = table.function_scopes.find(def.range.start);
  return scope != nullptr && table.scopes[*scope].find(kObject).has_value();
}

/// The walk's state: the statements that own the bodies around the statement examined.
class RedundantBaseWalk {
 public:
  RedundantBaseWalk(std::vector<std::vector<Edit>>& edits, const source::SourceContext& source)
      : edits_(edits), source_(source) {}

  void examine(const syntax::Stmt& stmt) {
    if (!stmt.is<syntax::StmtClassDef>()) return;
    const auto& cls = stmt.as<syntax::StmtClassDef>();
    if (cls.arguments == nullptr) return;
    edits_.push_back(class_deletions(cls));
  }
  void enter(const syntax::Stmt& owner) { owners_.push_back(&owner); }
  void leave(const syntax::Stmt&) { owners_.pop_back(); }

 private:
  /// True when `object`, read in the base list of `cls`, may not name the builtin: a scope the
  /// read resolves in binds it. These are the innermost enclosing body (a class body included),
  /// every enclosing function, and the module; a module binding is passed over only for a class
  /// that runs once, at module level, before any site that binds `object` there.
  bool object_shadowed(const syntax::StmtClassDef& cls) const {
    const BindingTable& bindings = table();
    bool innermost = true;
    bool once_at_module_level = true;
    for (auto it = owners_.rbegin(); it != owners_.rend(); ++it) {
      const syntax::Stmt& owner = **it;
      if (owner.is<syntax::StmtFunctionDef>()) {
        once_at_module_level = false;
        if (function_binds_object(bindings, owner)) return true;
        innermost = false;
      } else if (owner.is<syntax::StmtClassDef>()) {
        if (innermost && class_body_binds_object(owner.as<syntax::StmtClassDef>())) return true;
        innermost = false;
      } else if (owner.is<syntax::StmtFor>() || owner.is<syntax::StmtWhile>()) {
        once_at_module_level = false;
      }
    }
    const primitives::binding::Scope& module = bindings.module_scope();
    const uint32_t bases_end = cls.arguments->range.end;
    for (std::string_view name : {kObject, std::string_view("*")}) {
      std::optional<primitives::binding::BindingId> id = module.find(name);
      if (!id.has_value()) continue;
      if (!once_at_module_level || bindings.global_writes.contains(name)) return true;
      const primitives::binding::Binding& binding = bindings.bindings[*id];
      if (std::ranges::any_of(binding.definitions, [&](uint32_t site) { return site < bases_end; }))
        return true;
    }
    return false;
  }

  /// The one positional base of `cls` when it is a plain `object` that only restates the base
  /// Python supplies; null otherwise.
  const syntax::Expr* redundant_base(const syntax::StmtClassDef& cls) const {
    const syntax::Arguments& arguments = *cls.arguments;
    if (arguments.args.size() != 1 || !is_object_name(*arguments.args[0])) return nullptr;
    if (may_pass_bases_to_metaclass(arguments) || object_shadowed(cls)) return nullptr;
    return arguments.args[0];
  }

  std::vector<Edit> class_deletions(const syntax::StmtClassDef& cls) const {
    const syntax::Arguments& arguments = *cls.arguments;
    const syntax::Expr* redundant = redundant_base(cls);
    // The members in source order: positional bases widened by their parentheses, keywords.
    std::vector<TextRange> members;
    std::vector<bool> redundant_flags;
    for (const syntax::Expr* base : arguments.args) {
      members.push_back(source::parenthesized_range(source_, *base, source::ParenParent::of(arguments)));
      redundant_flags.push_back(base == redundant);
    }
    for (const syntax::Keyword& keyword : arguments.keywords) {
      members.push_back(keyword.range);
      redundant_flags.push_back(false);
    }
    std::vector<size_t> order(members.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::sort(order, {}, [&](size_t i) { return members[i].start; });
    std::vector<TextRange> sorted;
    std::vector<bool> flags;
    for (size_t i : order) {
      sorted.push_back(members[i]);
      flags.push_back(redundant_flags[i]);
    }

    std::vector<Edit> deletions;
    auto keep = [&](TextRange range) {
      if (!source_.any_comment_overlaps(range.start, range.end)) deletions.push_back(Edit::deletion(range));
    };
    if (std::ranges::all_of(flags, [](bool f) { return f; })) {
      keep(TextRange(end_of_token_before(arguments.range.start), arguments.range.end));
      return deletions;
    }
    for (size_t i = 0; i < flags.size();) {
      if (!flags[i]) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < flags.size() && flags[j]) ++j;
      keep(primitives::range::member_deletion_range(sorted, i, j));
      i = j;
    }
    return deletions;
  }

  /// The end of the last significant token before `offset`, past blanks, comments,
  /// continuations and line breaks.
  uint32_t end_of_token_before(uint32_t offset) const {
    syntax::BackwardsScanner scanner(source_.text(), offset, source_.comment_ranges());
    const syntax::ScannedToken token = scanner.previous();
    VELIN_CHECK(token.kind != syntax::TokenKind::kEndOfFile,
                "invariant: a token precedes the scanned offset");
    return token.range.end;
  }

  /// The file's binding table, asked for only when a class has an `object` base to judge.
  const BindingTable& table() const { return primitives::binding::carried_bindings(source_); }

  std::vector<std::vector<Edit>>& edits_;
  const source::SourceContext& source_;
  std::vector<const syntax::Stmt*> owners_;
};

}  // namespace

void shed_redundant_bases(std::vector<std::vector<Edit>>& edits, const source::SourceContext& source,
                          source::Statements body) {
  RedundantBaseWalk walk(edits, source);
  source::walk_bodies(body, walk);
}

std::vector<diagnostics::Fix> ShedRedundantBase::rewrite(const source::SourceContext& source) const {
  std::vector<std::vector<Edit>> per_class;
  shed_redundant_bases(per_class, source, source::top_level_statements(source));
  std::vector<diagnostics::Fix> fixes;
  for (std::vector<Edit>& deletions : per_class) {
    for (Edit& deletion : deletions) fixes.push_back(diagnostics::Fix{{std::move(deletion)}});
  }
  return fixes;
}

}  // namespace velin::rules::shed_redundant_base
