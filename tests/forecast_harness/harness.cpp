#include "forecast_harness/harness.h"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "pipeline/batch.h"
#include "pipeline/runner.h"
#include "primitives/imports/runs.h"
#include "primitives/orderer/adjacency.h"
#include "primitives/orderer/permute.h"
#include "primitives/walk/merge.h"
#include "primitives/walk/parented_walk.h"
#include "rule_base/settings_from_config.h"
#include "rule_primitives/import_pruning/forecast_seams.h"
#include "rule_primitives/pending/pending_edits.h"
#include "rule_primitives/reorder_plan/reorder_plan.h"
#include "rule_primitives/reserve/moves.h"
#include "source/context_queries.h"
#include "source/source_context.h"

namespace velin::forecast_harness {

namespace {

using primitives::edit::Edit;
using primitives::walk::NodeRef;
using syntax::Expr;
using source::SourceContext;
using syntax::Stmt;
using syntax::StmtKind;
using syntax::TextRange;
using Suite = syntax::List<Stmt*>;

/// At most this many mismatches of one forecaster are listed per file: one wrong forecast tends
/// to repeat down a file.
constexpr size_t kListedPerFile = 8;

struct Place {
  uint32_t line = 1;
  uint32_t column = 1;
  std::string lines;  // the line before and the line itself
};

Place place_of(const SourceContext& ctx, uint32_t offset) {
  const std::span<const uint32_t> starts = ctx.line_index().line_starts();
  const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
  const size_t line = static_cast<size_t>(after - starts.begin());
  if (line == 0) return {};
  const uint32_t from = starts[line > 1 ? line - 2 : 0];
  const uint32_t to = line < starts.size() ? starts[line] : static_cast<uint32_t>(ctx.text().size());
  return {static_cast<uint32_t>(line), offset - starts[line - 1] + 1, std::string(ctx.text().substr(from, to - from))};
}

std::string without_spaces(std::string_view text, size_t limit) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\\') continue;
    out.push_back(c);
    if (out.size() == limit) break;
  }
  return out;
}

std::string_view text_of(std::string_view text, TextRange range) {
  return text.substr(range.start, range.end - range.start);
}

/// What names a statement across a rewrite that may move it and reorder what it holds inside:
/// its kind and its name, targets or leading text.
std::string head_of(std::string_view text, const Stmt& s) {
  std::string head(syntax::stmt_kind_name(s.kind));
  head += ' ';
  switch (s.kind) {
    case StmtKind::kFunctionDef: return head + std::string(s.as<syntax::StmtFunctionDef>().name.view());
    case StmtKind::kClassDef: return head + std::string(s.as<syntax::StmtClassDef>().name.view());
    case StmtKind::kAssign: {
      const auto& targets = s.as<syntax::StmtAssign>().targets;
      return head + without_spaces(text_of(text, TextRange(targets[0]->range.start,
                                                           targets[targets.size() - 1]->range.end)), 60);
    }
    case StmtKind::kAnnAssign: return head + without_spaces(text_of(text, s.as<syntax::StmtAnnAssign>().target->range), 60);
    case StmtKind::kAugAssign: return head + without_spaces(text_of(text, s.as<syntax::StmtAugAssign>().target->range), 60);
    case StmtKind::kDelete: {
      // alphabetize-siblings sorts the names a `del` deletes.
      std::vector<std::string> targets;
      for (const syntax::Expr* target : s.as<syntax::StmtDelete>().targets) {
        targets.push_back(without_spaces(text_of(text, target->range), 60));
      }
      std::sort(targets.begin(), targets.end());
      for (const std::string& target : targets) head += target + ",";
      return head;
    }
    case StmtKind::kImport:
    case StmtKind::kImportFrom: return head + without_spaces(text_of(text, s.range), 120);
    default: break;
  }
  std::string_view body = text_of(text, s.range);
  body = body.substr(0, std::min(body.find_first_of("([{\n"), body.size()));
  return head + without_spaces(body, 40);
}

/// The statements of `suite` by their heads, a repeated head numbered by its occurrence.
std::vector<std::string> identities(std::string_view text, const Suite& suite) {
  std::vector<std::string> out;
  std::unordered_map<std::string, int> seen;
  for (const Stmt* s : suite) {
    std::string head = head_of(text, *s);
    const int n = seen[head]++;
    if (n > 0) head += " #" + std::to_string(n + 1);
    out.push_back(std::move(head));
  }
  return out;
}

/// Every non-empty suite of a module by the start of its first statement and by its path: the
/// heads of the statements that hold it and the suite's index among each one's suites.
struct Blocks {
  struct Block {
    std::string path;
    const Suite* suite;
  };
  std::unordered_map<uint32_t, Block> by_start;
  std::unordered_map<std::string, const Suite*> by_path;
};

void collect_blocks(std::string_view text, const Suite& suite, const std::string& path, Blocks& out) {
  if (suite.empty()) return;
  out.by_start.emplace(suite[0]->range.start, Blocks::Block{path, &suite});
  out.by_path.emplace(path, &suite);
  const std::vector<std::string> ids = identities(text, suite);
  for (size_t k = 0; k < suite.size(); ++k) {
    int index = 0;
    syntax::for_each_suite(*suite[k], [&](const Suite& inner) {
      collect_blocks(text, inner, path + "/" + ids[k] + "." + std::to_string(index++), out);
    });
  }
}

Blocks blocks_of(const SourceContext& ctx) {
  Blocks out;
  collect_blocks(ctx.text(), ctx.module().body, "", out);
  return out;
}

/// Whether `statement` starts on the line after the one `previous` ends on: what the "columns"
/// analysis asks of two rows that may continue a run.
bool follows_on_next_line(const SourceContext& ctx, const Stmt& previous, const Stmt& statement) {
  const std::span<const uint32_t> starts = ctx.line_index().line_starts();
  const size_t next =
      static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), previous.range.end) - starts.begin());
  const uint32_t start = statement.range.start;
  return next < starts.size() && starts[next] <= start && (next + 1 == starts.size() || starts[next + 1] > start);
}

/// What a block must look like once the rule has run: its statements' heads in order (only its
/// assignments, for a block no planner planned) and, for each that follows a row of a run, whether
/// it starts on the next line.
struct BlockExpectation {
  std::string forecaster;
  std::string path;
  Place place;
  bool planned = false;
  std::vector<std::string> heads;
  std::vector<int8_t> flags;  // -1: not read
  std::vector<Place> places;  // of each statement, in the text the rule ran on
};

/// The heads and line flags of `suite` as the expectation of `planned` reads them.
void project(const SourceContext& ctx, const Suite& suite, bool planned, std::vector<std::string>& heads,
             std::vector<int8_t>& flags, std::vector<Place>* places = nullptr) {
  const std::vector<std::string> ids = identities(ctx.text(), suite);
  for (size_t k = 0; k < suite.size(); ++k) {
    const bool runs = primitives::reserve::may_join_a_run(suite[k]->kind);
    if (!planned && !runs) continue;
    heads.push_back(ids[k]);
    const bool read = k > 0 && runs && primitives::reserve::may_join_a_run(suite[k - 1]->kind);
    flags.push_back(read ? static_cast<int8_t>(follows_on_next_line(ctx, *suite[k - 1], *suite[k])) : int8_t{-1});
    if (places != nullptr) places->push_back(place_of(ctx, suite[k]->range.start));
  }
}

/// The heads from position `from` on, a few of them.
std::string listed(std::span<const std::string> heads, size_t from) {
  std::string out = from > 0 ? "..., " : "";
  for (size_t k = from; k < heads.size() && k < from + 4; ++k) out += (k == from ? "" : ", ") + heads[k];
  if (heads.size() > from + 4) out += ", ...";
  return out;
}

std::string describe(const Edit& e) {
  std::string out = "[" + std::to_string(e.range.start) + ", " + std::to_string(e.range.end) + ")";
  if (e.content) out += " -> \"" + *e.content + "\"";
  else out += " deleted";
  return out;
}

/// Every statement of a module in source order (a statement before those nested in it), each with
/// its path: the path of its block and its own head.
class StatementIndex {
 public:
  StatementIndex(std::string_view text, const Suite& module) { add(text, module, ""); }

  /// The path of the innermost statement that holds `offset`; empty when none does.
  std::string_view path_at(uint32_t offset) const {
    auto at = std::upper_bound(entries_.begin(), entries_.end(), offset,
                               [](uint32_t o, const Entry& e) { return o < e.range.start; });
    while (at != entries_.begin()) {
      --at;
      if (offset < at->range.end) return at->path;
    }
    return {};
  }

 private:
  struct Entry {
    TextRange range;
    std::string path;
  };

  void add(std::string_view text, const Suite& suite, const std::string& path) {
    const std::vector<std::string> ids = identities(text, suite);
    for (size_t k = 0; k < suite.size(); ++k) {
      std::string own = path + "/" + ids[k];
      entries_.push_back({suite[k]->range, own});
      int index = 0;
      syntax::for_each_suite(*suite[k], [&](const Suite& inner) { add(text, inner, own + "." + std::to_string(index++)); });
    }
  }

  std::vector<Entry> entries_;
};

/// A collection alphabetize-siblings may reorder: a dict, a set, an `__all__`/`__slots__` list or
/// a call's argument list, with the node and parent the forecast is asked with.
struct Collection {
  NodeRef node;
  NodeRef parent;
  const Expr* expr;
};

struct CollectionWalk {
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

/// What names each element of a collection across its reordering: a keyword by its name, a dict
/// entry by its key, a set or list element by its one-line text, a positional argument and a
/// `**` unpacking (which never move) by their kind; repeats numbered.
std::vector<std::string> element_identities(std::string_view text, const Expr& expr) {
  std::vector<std::string> out;
  std::unordered_map<std::string, int> seen;
  const auto add = [&](std::string identity) {
    identity += "#" + std::to_string(seen[identity]++);
    out.push_back(std::move(identity));
  };
  const auto one_line = [&](const Expr& e) { return std::string(primitives::orderer::node_key_text(text, e).text()); };
  if (expr.is<syntax::ExprCall>()) {
    for (const auto& merged : primitives::walk::merge_in_source_order(expr.as<syntax::ExprCall>().arguments)) {
      if (!merged.from_second) add("positional");
      else if (merged.second->arg.present()) add("keyword " + std::string(merged.second->arg.view()));
      else add("**");
    }
  } else if (expr.is<syntax::ExprDict>()) {
    for (const syntax::DictItem& item : expr.as<syntax::ExprDict>().items) add(item.key ? "key " + one_line(*item.key) : "**");
  } else {
    const syntax::List<Expr*>& elts = expr.is<syntax::ExprSet>()    ? expr.as<syntax::ExprSet>().elts
                                      : expr.is<syntax::ExprList>() ? expr.as<syntax::ExprList>().elts
                                                                    : expr.as<syntax::ExprTuple>().elts;
    for (const Expr* element : elts) add(one_line(*element));
  }
  return out;
}

/// Where a collection is found again once the rule has run: the statement that holds it, its
/// kind and its elements as a sorted list (which its own reordering leaves as it was).
std::string collection_key(const StatementIndex& statements, const Expr& expr, std::vector<std::string> identities) {
  std::sort(identities.begin(), identities.end());
  std::string key = std::string(statements.path_at(expr.range.start)) + "|" +
                    std::string(syntax::expr_kind_name(expr.kind));
  for (const std::string& identity : identities) key += "|" + identity;
  return key;
}

/// What a collection must look like once the rule has run.
struct CollectionExpectation {
  std::string key;
  Place place;
  std::vector<std::string> elements;          // in source order
  std::optional<std::vector<uint32_t>> plan;  // the forecast order, none when none is given
};

std::string order_text(std::span<const uint32_t> order) {
  std::string out;
  for (uint32_t i : order) out += (out.empty() ? "" : " ") + std::to_string(i);
  return out;
}

class FileCheck {
 public:
  FileCheck(std::string_view name, Tally& tally, std::vector<Mismatch>& out) : name_(name), tally_(tally), out_(out) {}

  void mismatch(std::string_view forecaster, const SourceContext& ctx, uint32_t offset, std::string detail) {
    size_t& count = listed_[std::string(forecaster)];
    if (count++ >= kListedPerFile) return;
    const Place at = place_of(ctx, offset);
    out_.push_back(
        Mismatch{std::string(forecaster), std::string(name_), at.line, at.column, std::move(detail), at.lines});
  }

  void mismatch_at(const std::string& forecaster, const Place& at, std::string detail) {
    size_t& count = listed_[forecaster];
    if (count++ >= kListedPerFile) return;
    out_.push_back(Mismatch{forecaster, std::string(name_), at.line, at.column, std::move(detail), at.lines});
  }

  /// The "stranded" builder over the whole text against the edits strip-stranded-padding made.
  void compare_stranded(const SourceContext& ctx, const rules::Stranding& stranding, std::span<const Edit> written) {
    const auto builder = ctx.forecasters().get<primitives::pending::StrandedSlot>();
    std::vector<Edit> forecast;
    if (builder != nullptr) {
      const TextRange whole(0, static_cast<uint32_t>(ctx.text().size()));
      forecast = builder(stranding, ctx, std::span(&whole, 1));
    }
    std::sort(forecast.begin(), forecast.end());
    ++tally_.forecasts;
    size_t i = 0;
    size_t j = 0;
    while (i < forecast.size() || j < written.size()) {
      if (j == written.size() || (i < forecast.size() && forecast[i] < written[j])) {
        mismatch("stranded", ctx, forecast[i].range.start, "forecast " + describe(forecast[i]) + ", not written");
        ++i;
      } else if (i == forecast.size() || written[j] < forecast[i]) {
        mismatch("stranded", ctx, written[j].range.start, "written " + describe(written[j]) + ", not forecast");
        ++j;
      } else {
        ++i;
        ++j;
      }
    }
  }

  /// The expectations of one moves planner over `ctx`: its planned blocks in their planned
  /// order, and every other block holding two or more assignments in its own.
  std::vector<BlockExpectation> expect_moves(std::string_view forecaster, const SourceContext& ctx,
                                             const rules::Reservations& reservations) {
    const primitives::reserve::PlannedMoves planned = primitives::reserve::planned_moves(reservations, ctx);
    const Blocks blocks = blocks_of(ctx);
    std::vector<BlockExpectation> out;
    for (const auto& [start, entries] : planned) {
      const auto found = blocks.by_start.find(start);
      if (found == blocks.by_start.end()) {
        mismatch(forecaster, ctx, start, "a planned block starts where no block starts");
        continue;
      }
      const Suite& suite = *found->second.suite;
      BlockExpectation e{std::string(forecaster), found->second.path, place_of(ctx, start), true, {}, {}};
      const std::vector<std::string> ids = identities(ctx.text(), suite);
      for (size_t k = 0; k < entries.size(); ++k) {
        if (entries[k].index >= suite.size()) {
          mismatch(forecaster, ctx, start, "a planned statement lies outside its block");
          e.heads.clear();
          break;
        }
        e.heads.push_back(ids[entries[k].index]);
        e.places.push_back(place_of(ctx, suite[entries[k].index]->range.start));
        e.flags.push_back(k > 0 ? static_cast<int8_t>(entries[k].line_flag) : int8_t{-1});
      }
      if (e.heads.size() != suite.size()) {
        if (!e.heads.empty()) mismatch(forecaster, ctx, start, "the plan names " + std::to_string(entries.size()) +
                                                                   " of the block's " + std::to_string(suite.size()) +
                                                                   " statements");
        continue;
      }
      out.push_back(std::move(e));
    }
    for (const auto& [start, block] : blocks.by_start) {
      if (planned.contains(start)) continue;
      BlockExpectation e{std::string(forecaster), block.path, place_of(ctx, start), false, {}, {}};
      project(ctx, *block.suite, false, e.heads, e.flags, &e.places);
      if (e.heads.size() >= 2) out.push_back(std::move(e));
    }
    return out;
  }

  /// Each expectation against the block at its path in `after`.
  void compare_blocks(const SourceContext& after, std::span<const BlockExpectation> expected) {
    const Blocks blocks = blocks_of(after);
    for (const BlockExpectation& e : expected) {
      const auto found = blocks.by_path.find(e.path);
      if (found == blocks.by_path.end()) {
        ++tally_.unmatched;
        continue;
      }
      ++tally_.forecasts;
      std::vector<std::string> heads;
      std::vector<int8_t> flags;
      project(after, *found->second, e.planned, heads, flags);
      if (heads != e.heads) {
        size_t k = 0;
        while (k < heads.size() && k < e.heads.size() && heads[k] == e.heads[k]) ++k;
        mismatch_at(e.forecaster, e.place, std::string(e.planned ? "planned order" : "unplanned block") + " differs at position " +
                           std::to_string(k) + ": forecast " + listed(e.heads, k) + "; written " + listed(heads, k));
        continue;
      }
      for (size_t k = 0; k < flags.size(); ++k) {
        if (flags[k] < 0 || e.flags[k] < 0 || flags[k] == e.flags[k]) continue;
        mismatch_at(e.forecaster, e.places[k], "line flag of " + heads[k] + ": forecast " + (e.flags[k] ? "next line" : "not next line") +
                           ", written " + (flags[k] ? "next line" : "not next line"));
      }
    }
  }

  /// band-constants' module body order as the import drops' band planner forecasts it.
  std::vector<BlockExpectation> expect_band_plan(const SourceContext& ctx, const rules::BandConstantsSettings& bands) {
    const source::Statements body = source::top_level_statements(ctx);
    if (body.empty()) return {};
    const std::optional<primitives::imports::BandForecast> forecast = primitives::imports::forecast_band_plan(
        bands, ctx, body, primitives::imports::has_future_annotations(body));
    const std::vector<std::string> ids = identities(ctx.text(), ctx.module().body);
    BlockExpectation e{"band-plan", "", place_of(ctx, body[0]->range.start), true, {}, {}};
    for (size_t k = 0; k < body.size(); ++k) {
      const size_t index = forecast ? forecast->order.at(k) : k;
      e.heads.push_back(ids.at(index));
      e.flags.push_back(-1);
      e.places.push_back(place_of(ctx, body[index]->range.start));
    }
    return {std::move(e)};
  }

  /// The f-string conversions prefer-fstring writes against the plan the width-aware rules read,
  /// which holds every single-line conversion: each written conversion must be planned. A planned
  /// one the rule leaves (its width test) is not a mismatch.
  void compare_fstrings(const SourceContext& ctx, const rules::PreferFstringSettings& settings,
                        std::span<const Edit> written) {
    std::vector<Edit> plan = primitives::pending::build_fstring_plan(settings, ctx);
    std::sort(plan.begin(), plan.end());
    for (const Edit& e : written) {
      ++tally_.forecasts;
      if (!std::binary_search(plan.begin(), plan.end(), e)) {
        mismatch("fstrings", ctx, e.range.start, "written " + describe(e) + ", not planned");
      }
    }
  }

  /// The order `reorder_collection` forecasts for every collection of two or more elements.
  std::vector<CollectionExpectation> expect_collections(const SourceContext& ctx, const rules::Reorders& reorders) {
    CollectionWalk walk;
    primitives::walk::walk_module(ctx.module(), walk);
    std::vector<CollectionExpectation> out;
    const StatementIndex statements(ctx.text(), ctx.module().body);
    for (const Collection& c : walk.found) {
      std::vector<std::string> elements = element_identities(ctx.text(), *c.expr);
      if (elements.size() < 2) continue;
      CollectionExpectation e;
      e.key = collection_key(statements, *c.expr, elements);
      e.place = place_of(ctx, c.expr->range.start);
      e.elements = std::move(elements);
      if (auto plan = primitives::reorder_plan::reorder_collection(reorders, ctx, c.node, c.parent)) {
        e.plan = std::move(plan->order);
      }
      out.push_back(std::move(e));
    }
    return out;
  }

  /// Each collection against the one its key finds in `after`, in order among equal keys.
  void compare_collections(const SourceContext& after, std::span<const CollectionExpectation> expected) {
    if (expected.empty()) return;
    CollectionWalk walk;
    primitives::walk::walk_module(after.module(), walk);
    std::unordered_map<std::string, std::vector<std::vector<std::string>>> found;
    const StatementIndex statements(after.text(), after.module().body);
    for (const Collection& c : walk.found) {
      std::vector<std::string> elements = element_identities(after.text(), *c.expr);
      if (elements.size() < 2) continue;
      found[collection_key(statements, *c.expr, elements)].push_back(std::move(elements));
    }
    std::unordered_map<std::string, size_t> taken;
    for (const CollectionExpectation& e : expected) {
      const auto hit = found.find(e.key);
      size_t& next = taken[e.key];
      if (hit == found.end() || next >= hit->second.size()) {
        ++tally_.unmatched;
        continue;
      }
      const std::vector<std::string>& written_elements = hit->second[next++];
      std::vector<uint32_t> written;
      for (const std::string& identity : written_elements) {
        written.push_back(static_cast<uint32_t>(std::find(e.elements.begin(), e.elements.end(), identity) -
                                                e.elements.begin()));
      }
      const bool moved = !std::is_sorted(written.begin(), written.end());
      if (!e.plan && !moved) continue;
      ++tally_.forecasts;
      if (e.plan && *e.plan == written) continue;
      if (e.plan && !moved) {
        ++tally_.declined;  // the rule's layout refusals: the forecast is a plan it may decline
        continue;
      }
      mismatch_at("collection-order", e.place,
                  "forecast " + (e.plan ? order_text(*e.plan) : std::string("none")) + ", written " + order_text(written));
    }
  }

 private:
  std::string_view name_;
  Tally& tally_;
  std::vector<Mismatch>& out_;
  std::unordered_map<std::string, size_t> listed_;
};

}  // namespace

std::string Mismatch::text() const {
  return forecaster + ": " + file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + detail;
}

Harness::Harness(const config::Config& config, rules::RuleFactory factory)
    : working_(pipeline::effective_selection(config, {}, {})),
      pipeline_(pipeline::build_pipeline(config, {}, {}, std::move(factory))) {}

void Harness::check(std::string_view name, std::string text, std::vector<Mismatch>& out) {
  auto parsed = source::parse_source(std::move(text), name, source::SourceKind::kPython, {});
  if (!parsed.ok()) {
    ++tally_.refused;
    return;
  }
  ++tally_.files;
  SourceContext model = std::move(parsed).value();
  model.set_forecasters(pipeline_.forecasters());
  const pipeline::SemanticCheck semantic = pipeline::semantic_check_of(pipeline_, model);
  const rules::Reservations reservations = rules::reservations_from_config(working_);
  FileCheck file(name, tally_, out);
  for (size_t index = 0; index < pipeline_.size(); ++index) {
    const rules::Rule& rule = pipeline_.rule(index);
    std::vector<BlockExpectation> expected;
    std::vector<CollectionExpectation> collections;
    switch (rule.id()) {
      case rules::RuleId::kBandConstants: {
        expected = file.expect_band_plan(model, rules::settings_from_config<rules::RuleId::kBandConstants>(working_));
        rules::Reservations bands = reservations;
        bands.sorts.reset();
        if (bands.bands) {
          std::vector<BlockExpectation> moves = file.expect_moves("band-moves", model, bands);
          expected.insert(expected.end(), std::make_move_iterator(moves.begin()), std::make_move_iterator(moves.end()));
        }
        break;
      }
      case rules::RuleId::kAlphabetizeSiblings: {
        rules::Reservations sorts = reservations;
        sorts.bands.reset();
        if (sorts.sorts) expected = file.expect_moves("sort-moves", model, sorts);
        const auto settings = rules::settings_from_config<rules::RuleId::kAlphabetizeSiblings>(working_);
        collections = file.expect_collections(model, rules::Reorders{true, settings.sort_dict_keys,
                                                                     settings.sort_dunder_lists});
        break;
      }
      default: break;
    }
    std::optional<pipeline::RuleEdits> edits = pipeline::run_rule_for_batch(rule, model);
    if (rule.id() == rules::RuleId::kStripStrandedPadding) {
      file.compare_stranded(model, rules::settings_from_config<rules::RuleId::kStripStrandedPadding>(working_).stranding,
                            edits ? std::span<const Edit>(edits->edits) : std::span<const Edit>());
    }
    if (rule.id() == rules::RuleId::kPreferFstring) {
      file.compare_fstrings(model, rules::settings_from_config<rules::RuleId::kPreferFstring>(working_),
                            edits ? std::span<const Edit>(edits->edits) : std::span<const Edit>());
    }
    if (edits) {
      pipeline::Batch single;
      pipeline::add_to_batch(single, static_cast<uint32_t>(index), rule, std::move(edits->edits));
      auto applied = pipeline::apply_batch(std::move(single), std::move(model), semantic);
      if (!applied.ok()) {
        ++tally_.failed;
        return;
      }
      model = std::move(applied).value();
    }
    file.compare_blocks(model, expected);
    file.compare_collections(model, collections);
  }
}

}  // namespace velin::forecast_harness
