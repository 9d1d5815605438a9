// The collection forecast (`reorder_collection`, which reflow-collections and reflow-calls lay
// elements out by) against what alphabetize-siblings writes, over the standard library of the
// python3 on PATH: for every dict, set, `__all__`/`__slots__` list and call argument list the
// rule's member pass reorders, the forecast must exist and its order must be the order written.
// A forecast the rule declines to write (its layout refusals) is counted, not failed. CI runs
// one file in 20; VELIN_FULL_CORPUS=1 runs every file.
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "primitives/orderer/adjacency.h"
#include "primitives/orderer/permute.h"
#include "primitives/walk/merge.h"
#include "primitives/walk/parented_walk.h"
#include "rule_base/settings_from_config.h"
#include "rule_primitives/reorder_plan/reorder_plan.h"
#include "rule_primitives/siblings/siblings.h"
#include "rules/alphabetize_siblings/alphabetize_siblings.h"
#include "source/source_context.h"
#include "support/testing/bench_corpus.h"

namespace velin::rules::alphabetize_siblings {
namespace {

using primitives::edit::Edit;
using primitives::walk::NodeRef;
using syntax::Expr;
using syntax::TextRange;

/// A collection the forecast is asked about: the node and parent it is asked with, and the
/// expression whose text holds it (the call, for an argument list).
struct Collection {
  NodeRef node;
  NodeRef parent;
  const Expr* expr;
};

struct Collector {
  std::vector<Collection> found;
  bool visit_expr(const Expr& expr, std::span<const NodeRef> ancestors) {
    const NodeRef node = NodeRef::of(expr);
    if (expr.is<syntax::ExprDict>() || expr.is<syntax::ExprSet>() ||
        primitives::reorder_plan::is_dunder_list(node, ancestors.back())) {
      found.push_back({node, ancestors.back(), &expr});
    } else if (expr.is<syntax::ExprCall>()) {
      found.push_back({NodeRef::of(expr.as<syntax::ExprCall>().arguments), node, &expr});
    }
    return true;
  }
};

/// The range the forecast and the rule's sequence edits lie in.
TextRange members_range(const Expr& expr) {
  return expr.is<syntax::ExprCall>() ? expr.as<syntax::ExprCall>().arguments.range : expr.range;
}

/// Each element's range and an identity that survives the rewrite: a keyword by its name, a dict
/// entry by its key, a set or list element by its one-line text; a positional argument and a
/// `**` unpacking (which never move) by their kind. Identities repeat with a count appended.
struct Elements {
  std::vector<TextRange> ranges;
  std::vector<std::string> identities;
};

Elements elements_of(std::string_view text, const Expr& expr) {
  Elements out;
  std::map<std::string, int> seen;
  const auto add = [&](TextRange range, std::string identity) {
    identity += "#" + std::to_string(seen[identity]++);
    out.ranges.push_back(range);
    out.identities.push_back(std::move(identity));
  };
  const auto one_line = [&](const Expr& e) { return std::string(primitives::orderer::node_key_text(text, e).text()); };
  if (expr.is<syntax::ExprCall>()) {
    for (const auto& merged : primitives::walk::merge_in_source_order(expr.as<syntax::ExprCall>().arguments)) {
      if (!merged.from_second) {
        add((*merged.first)->range, "positional");
      } else if (merged.second->arg.present()) {
        add(merged.second->range, "keyword " + std::string(merged.second->arg.view()));
      } else {
        add(merged.second->range, "**");
      }
    }
  } else if (expr.is<syntax::ExprDict>()) {
    for (const syntax::DictItem& item : expr.as<syntax::ExprDict>().items) {
      add(primitives::orderer::dict_item_range(text, item), item.key ? "key " + one_line(*item.key) : "**");
    }
  } else {
    const syntax::List<Expr*>& elts = expr.is<syntax::ExprSet>()   ? expr.as<syntax::ExprSet>().elts
                                      : expr.is<syntax::ExprList>() ? expr.as<syntax::ExprList>().elts
                                                                    : expr.as<syntax::ExprTuple>().elts;
    for (const Expr* element : elts) add(element->range, one_line(*element));
  }
  return out;
}

/// `text`[range] with the edits that lie inside it applied.
std::string rewritten(std::string_view text, TextRange range, std::span<const Edit> edits) {
  std::string out;
  uint32_t at = range.start;
  for (const Edit& e : edits) {
    if (e.range.start < range.start || e.range.end > range.end) continue;
    out.append(text.substr(at, e.range.start - at));
    if (e.content) out.append(*e.content);
    at = e.range.end;
  }
  out.append(text.substr(at, range.end - at));
  return out;
}

/// The edits of `edits` that reorder the collection itself: inside its members' range and not
/// inside one element.
bool has_own_edit(std::span<const Edit> edits, TextRange members, const Elements& elements) {
  for (const Edit& e : edits) {
    if (e.range.start < members.start || e.range.end > members.end) continue;
    bool nested = false;
    for (const TextRange& element : elements.ranges) nested = nested || element.contains_range(e.range);
    if (!nested) return true;
  }
  return false;
}

struct Tally {
  size_t files = 0;
  size_t forecasts = 0;
  size_t written = 0;
  size_t equal = 0;
  size_t declined = 0;
  size_t mismatches = 0;
};

std::string order_text(std::span<const uint32_t> order) {
  std::string out;
  for (uint32_t i : order) out += (out.empty() ? "" : " ") + std::to_string(i);
  return out;
}

class ForecastCorpus : public ::testing::Test {
 protected:
  void check_file(const std::string& name, const std::string& text) {
    auto parsed = source::parse_source(text, "corpus.py", source::SourceKind::kPython, {});
    if (!parsed.ok()) return;
    const source::SourceContext& ctx = *parsed;
    ++tally_.files;
    primitives::siblings::SiblingReorderer pass{{}, ctx, settings_.code_width, settings_.sort_dict_keys,
                                                settings_.sort_dunder_lists};
    primitives::siblings::reorder_blocks(pass, ctx.module().body);
    const std::vector<Edit> module_edits = pending_edits(ctx, std::move(pass.edits));
    Collector collector;
    primitives::walk::walk_module(ctx.module(), collector);
    for (const Collection& c : collector.found) check_collection(name, ctx, module_edits, c);
  }

  void check_collection(const std::string& name, const source::SourceContext& ctx, std::span<const Edit> module_edits,
                        const Collection& c) {
    const std::string_view text = ctx.text();
    const TextRange members = members_range(*c.expr);
    const auto plan = primitives::reorder_plan::reorder_collection(reorders_, ctx, c.node, c.parent);
    if (plan) ++tally_.forecasts;
    // Inside a sequence the pass reorders, the collection's own edit is folded into the outer
    // one: a pass over the collection alone gives it back.
    std::vector<Edit> local;
    std::span<const Edit> edits = module_edits;
    for (const Edit& e : module_edits) {
      if (e.range.start <= members.start && members.end <= e.range.end && e.range != members) {
        primitives::siblings::SiblingReorderer alone{{}, ctx, settings_.code_width, settings_.sort_dict_keys,
                                                     settings_.sort_dunder_lists};
        primitives::siblings::reorder_members(alone, *c.expr);
        local = pending_edits(ctx, std::move(alone.edits));
        edits = local;
        break;
      }
    }
    const Elements before = elements_of(text, *c.expr);
    if (!has_own_edit(edits, members, before)) {
      if (plan && plan->order != primitives::orderer::identity_order(plan->order.size())) ++tally_.declined;
      return;
    }
    ++tally_.written;
    const std::string after_text = rewritten(text, c.expr->range, edits);
    const std::string where = name + " at offset " + std::to_string(c.expr->range.start);
    auto reparsed = source::parse_source("(" + after_text + "\n)\n", "collection.py", source::SourceKind::kPython, {});
    if (!reparsed.ok() || reparsed->module().body.size() != 1 || !reparsed->module().body[0]->is<syntax::StmtExpr>()) {
      ADD_FAILURE() << where << ": the written collection does not parse alone:\n" << after_text;
      return;
    }
    const Elements after = elements_of(reparsed->text(), *reparsed->module().body[0]->as<syntax::StmtExpr>().value);
    std::vector<uint32_t> order;
    for (const std::string& identity : after.identities) {
      uint32_t index = 0;
      while (index < before.identities.size() && before.identities[index] != identity) ++index;
      order.push_back(index);
    }
    if (plan && plan->order == order) {
      ++tally_.equal;
      return;
    }
    ++tally_.mismatches;
    ADD_FAILURE() << where << ": forecast " << (plan ? order_text(plan->order) : "none") << ", written "
                  << order_text(order) << "\nbefore: " << text.substr(c.expr->range.start, c.expr->range.length())
                  << "\nafter:  " << after_text;
  }

  const AlphabetizeSiblingsSettings settings_ = settings_from_config<RuleId::kAlphabetizeSiblings>(config::Config{});
  const Reorders reorders_{true, settings_.sort_dict_keys, settings_.sort_dunder_lists};
  Tally tally_;
};

TEST_F(ForecastCorpus, ForecastOrderIsTheWrittenOrder) {
  const std::vector<std::filesystem::path> paths =
      velin::testing::bench_corpus_paths(velin::testing::bench_corpus_dir());
  if (paths.empty()) GTEST_SKIP() << "no python3 standard library found";
  const size_t stride = std::getenv("VELIN_FULL_CORPUS") != nullptr ? 1 : 20;
  for (size_t i = 0; i < paths.size(); i += stride) {
    check_file(paths[i].string(), velin::testing::read_bench_file(paths[i]));
  }
  std::printf("%zu files: %zu forecasts, %zu collections written (%zu as forecast), %zu forecasts declined, "
              "%zu mismatches\n",
              tally_.files, tally_.forecasts, tally_.written, tally_.equal, tally_.declined, tally_.mismatches);
  EXPECT_GT(tally_.equal, 0u);
}

// The comparison itself: a forecast that differs from the written order fails.
TEST_F(ForecastCorpus, ADifferentOrderFails) {
  const std::string text = "def f(x, *, a, b, c):\n    pass\nf(x, c=1, b=2, a=3)\n";
  auto parsed = source::parse_source(text, "case.py", source::SourceKind::kPython, {});
  ASSERT_TRUE(parsed.ok());
  const Expr& call = *parsed->module().body[1]->as<syntax::StmtExpr>().value;
  const Collection collection{NodeRef::of(call.as<syntax::ExprCall>().arguments), NodeRef::of(call), &call};
  const Edit swapped = Edit::replacement(collection.node.arguments().range, "(x, b=2, a=3, c=1)");
  const auto check = [&] { check_collection("case.py", *parsed, std::span<const Edit>(&swapped, 1), collection); };
  EXPECT_NONFATAL_FAILURE(check(), "forecast 0 3 2 1, written 0 2 3 1");
  EXPECT_EQ(tally_.mismatches, 1u);
}

}  // namespace
}  // namespace velin::rules::alphabetize_siblings
