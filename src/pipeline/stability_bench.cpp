// The cost of an unstable file: the format pass with its second run and reduction against the
// diagnosis a `check` makes, over a file where many rules fire and one never settles. The
// reduction's cap keeps the ratio a small constant however many rules fire.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pipeline/passes.h"
#include "pipeline/stability.h"
#include "rule_registry/registry.h"

namespace velin::pipeline {
namespace {

using diagnostics::Edit;
using diagnostics::Fix;
using rules::RuleId;

/// Rewrites every `from` byte to `to`; with `from` equal to `to`, appends one more `#` to every
/// `# grow` comment instead, on every run (never settles).
class ByteRule final : public Rule {
 public:
  ByteRule(RuleId id, char from, char to) : id_(id), from_(from), to_(to) {}
  void describe_settings(std::string& sink, bool) const override { sink += "ByteRule"; }
  RuleId id() const override { return id_; }
  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext&) const override { return {}; }
  std::vector<Fix> rewrite(const source::SourceContext& source) const override {
    std::vector<Fix> fixes;
    const std::string_view text = source.text();
    if (from_ == to_) {
      for (size_t at = text.find("# grow"); at != std::string_view::npos; at = text.find("# grow", at + 1)) {
        fixes.push_back(Fix{{Edit::insertion(static_cast<uint32_t>(at), "#")}});
      }
      return fixes;
    }
    for (size_t at = text.find(from_); at != std::string_view::npos; at = text.find(from_, at + 1)) {
      fixes.push_back(Fix{{Edit::replacement(syntax::TextRange(static_cast<uint32_t>(at), static_cast<uint32_t>(at + 1)),
                                             std::string(1, to_))}});
    }
    return fixes;
  }

 private:
  RuleId id_;
  char from_;
  char to_;
};

/// The registry's rules, `firing` of them rewriting one letter each, the last of those never
/// settling; the rest change nothing.
Pipeline shape(std::span<const RuleId> subset, int firing) {
  std::vector<std::unique_ptr<const Rule>> list;
  const std::span<const RuleId> all = rules::all_rule_ids();
  for (size_t i = 0; i < all.size(); ++i) {
    if (std::find(subset.begin(), subset.end(), all[i]) == subset.end()) continue;
    const char letter = static_cast<char>('a' + i);
    if (static_cast<int>(i) + 1 == firing) {
      list.push_back(std::make_unique<ByteRule>(all[i], letter, letter));
    } else if (static_cast<int>(i) < firing) {
      list.push_back(std::make_unique<ByteRule>(all[i], letter, static_cast<char>('A' + i)));
    } else {
      list.push_back(std::make_unique<ByteRule>(all[i], '\x01', '\x02'));
    }
  }
  return Pipeline::from_rules(std::move(list));
}

std::string text_of(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "x = 'abcdefghijklmnop'  # grow\n";
  return text;
}

// Arg: the number of rules that fire. 2000 lines.
void BM_CheckUnstableShape(benchmark::State& state) {
  const int firing = static_cast<int>(state.range(0));
  const Pipeline pipeline = shape(rules::all_rule_ids(), firing);
  const std::string text = text_of(2000);
  for (auto _ : state) {
    auto parsed = source::parse_source(text, "u.py", source::SourceKind::kPython, {});
    benchmark::DoNotOptimize(diagnose_source(pipeline.rules(), *parsed).diagnostics.size());
  }
}
BENCHMARK(BM_CheckUnstableShape)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_FormatUnstableShape(benchmark::State& state) {
  const int firing = static_cast<int>(state.range(0));
  const Pipeline pipeline = shape(rules::all_rule_ids(), firing);
  const SubsetPipelines subsets = [firing](std::span<const RuleId> ids) { return shape(ids, firing); };
  const std::string text = text_of(2000);
  for (auto _ : state) {
    auto parsed = source::parse_source(text, "u.py", source::SourceKind::kPython, {});
    auto pass = format_source(pipeline, std::move(parsed).value());
    auto record = settle_check(pipeline, config::Config{}, subsets, text, std::move(pass->source),
                               pass->fired, pass->fresh_from);
    benchmark::DoNotOptimize(record.has_value());
  }
}
BENCHMARK(BM_FormatUnstableShape)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velin::pipeline
