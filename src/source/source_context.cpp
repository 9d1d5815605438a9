#include "source/source_context.h"

#include <algorithm>

#include "source/text_limit.h"
#include "source/token_queries.h"
#include "support/check.h"
#include "support/narrow.h"
#include "syntax/parser.h"
#include "syntax/tree_copy.h"

namespace velin::source {
namespace {

syntax::ParseMode parse_mode_of(SourceKind kind) {
  return kind == SourceKind::kNotebook ? syntax::ParseMode::kIpython : syntax::ParseMode::kModule;
}

}  // namespace

const std::vector<TextRange>& SourceContext::interpolated_ranges() const {
  return lazy_tables_.interpolated_ranges.get_or_init([&] { return build_interpolated_ranges(tokens_); });
}

bool SourceContext::any_comment_overlaps(uint32_t start, uint32_t end) const {
  return any_range_overlaps(comment_ranges_, start, end);
}

TokenScan SourceContext::token_scan_at(uint32_t start, uint32_t end) const {
  TokenScan scan;
  scan.model_ = this;
  scan.depth_ = interpolation_depth_at(interpolated_ranges(), start);
  scan.start_ = start;
  scan.end_ = end;
  size_t first = token_scan_first(tokens_, start);
  scan.cursor_ = tokens_.data() + first;
  scan.last_ = tokens_.data() + tokens_.size();
  return scan;
}

void TokenScan::take(const Token& token) {
  if (syntax::is_fstring_part(token.kind) || syntax::is_tstring_part(token.kind)) {
    if (token.kind == syntax::TokenKind::kFStringStart || token.kind == syntax::TokenKind::kTStringStart) {
      ++depth_;
    } else if ((token.kind == syntax::TokenKind::kFStringEnd ||
                token.kind == syntax::TokenKind::kTStringEnd) &&
               depth_ > 0) {
      --depth_;
    }
  }
}

std::optional<TokenScan::Step> TokenScan::next() {
  if (finished_) return std::nullopt;
  if (!started_) {
    started_ = true;
    if (cursor_ == last_) {
      finished_ = true;
      return std::nullopt;
    }
    // The starting depth already counts every literal whose range holds `start`, the one the
    // first token opens included; only a closing token moves it out again.
    previous_ = cursor_++;
    if (previous_->kind == syntax::TokenKind::kFStringEnd ||
        previous_->kind == syntax::TokenKind::kTStringEnd) {
      take(*previous_);
    }
  }
  if (cursor_ == last_ || cursor_->range.start >= end_) {
    finished_ = true;
    return std::nullopt;
  }
  Step step{previous_, cursor_, depth_};
  take(*cursor_);
  previous_ = cursor_++;
  return step;
}

size_t SourceContext::tree_bytes_reserved() const {
  size_t reserved = 0;
  for (const syntax::Arena& arena : tree_.arenas)
    reserved += arena.bytes_reserved();
  return reserved;
}

void SourceContext::compact_tree() {
  compact_tree(tree_.whole_bytes >= kParsedTreeBytes ? Rebuild::kParse : Rebuild::kCopy);
}

void SourceContext::compact_tree(Rebuild rebuild) {
  // The live tree is about its size when last built whole; a tree grown past that takes small steps.
  syntax::Arena arena;
  arena.reserve_hint(tree_.whole_bytes + tree_.whole_bytes / 16);
  syntax::Module* module = nullptr;
  if (rebuild == Rebuild::kCopy) {
    module = syntax::copy_tree(*tree_.module, arena);
    tree_.arenas.clear();
  } else {
    tree_.module = nullptr;
    tree_.arenas.clear();
    const syntax::TokenInput input{text(), tokens_, TextRange(0, to_u32(text().size())), std::nullopt};
    auto parsed = syntax::parse_module_tokens(input, parse_mode_of(source_kind_), arena);
    VELIN_CHECK(parsed.has_value() && parsed.value() != nullptr, "invariant: a model's text parses whole");
    module = parsed.value();
  }
  tree_.whole_bytes = arena.bytes_used();
  tree_.arenas.push_back(std::move(arena));
  tree_.module = module;
  (void)lazy_tables_.definition_docstrings.take();
}

void SourceContext::release_replaced_statements() {
  const size_t reserved = tree_bytes_reserved();
  const size_t whole = tree_.whole_bytes;
  if (reserved <= whole || reserved - whole < std::max(kMinReleasedTreeBytes, whole / 4)) return;
  compact_tree();
}

Expected<SourceContext, syntax::ParseError> parse_source(std::string text, std::string_view name,
                                                         SourceKind kind, CellBoundaries cells) {
  if (auto size = check_text_size(text.size()); !size.ok()) {
    return Unexpected{syntax::ParseError{std::string(size.error().message()), TextRange()}};
  }
  auto parsed = syntax::parse_module(text, parse_mode_of(kind));
  if (!parsed) return Unexpected{parsed.error()};
  syntax::ParsedModule result = std::move(parsed).value();
  if (result.module == nullptr) {
    VELIN_UNREACHABLE("module-mode parse never yields a bare expression");
  }
  SyntaxTree tree;
  tree.module = result.module;
  tree.arenas.push_back(std::move(result.arena));
  return build_source_context(std::move(text), name, kind, std::move(cells), std::move(tree),
                              std::move(result.tokens));
}

SourceContext build_source_context(std::string text, std::string_view name, SourceKind kind,
                                   CellBoundaries cells, SyntaxTree tree, std::vector<Token> tokens) {
  LineIndex line_index = LineIndex::build(text);
  return build_source_context(std::move(text), name, kind, std::move(cells), std::move(tree),
                              std::move(tokens), std::move(line_index));
}

SourceContext build_source_context(std::string text, std::string_view name, SourceKind kind,
                                   CellBoundaries cells, SyntaxTree tree, std::vector<Token> tokens,
                                   LineIndex line_index, std::optional<std::vector<TextRange>> comment_ranges,
                                   std::optional<KnownComments> known) {
  VELIN_CHECK(tree.module != nullptr, "invariant: a source model holds a module");
  SourceContext model;
  if (comment_ranges) {
    VELIN_CHECK(comment_ranges->empty() || comment_ranges->back().end <= text.size(),
                "invariant: comment token lies inside the text");
    model.comment_ranges_ = std::move(*comment_ranges);
  } else {
    for (const Token& token : tokens) {
      if (token.kind == syntax::TokenKind::kComment) {
        VELIN_CHECK(token.range.end <= text.size(), "invariant: comment token lies inside the text");
        model.comment_ranges_.push_back(token.range);
      }
    }
  }
  model.line_ending_ = detect_line_ending(text, tokens);

  text.shrink_to_fit();
  auto file = std::make_shared<SourceFile>();
  file->name = std::string(name);
  file->text = std::move(text);
  file->line_index = std::move(line_index);
  model.file_ = std::move(file);

  std::optional<uint32_t> first_statement;
  if (!tree.module->body.empty()) first_statement = tree.module->body[0]->range.start;

  // A model whose comments name no directive has the empty map: after a splice, only the
  // comments its windows lexed can name one anew.
  const std::string_view model_text = model.file_->text;
  if (known && known->old_no_directive &&
      std::none_of(known->fresh.begin(), known->fresh.end(), [&](TextRange comment) {
        return suppression::names_a_directive(comment.slice(model_text));
      })) {
    model.suppressions_.no_directive = true;
  } else {
    model.suppressions_ = suppression::build_suppressions(suppression::SuppressionSource{
        .text = model.file_->text,
        .comment_ranges = model.comment_ranges_,
        .tokens = tokens,
        .line_index = model.file_->line_index,
        .cell_boundaries = cells,
        .first_statement_start = first_statement,
    });
  }
  model.cell_boundaries_ = std::move(cells);
  model.tokens_ = std::move(tokens);
  if (tree.whole_bytes == 0) {
    for (const syntax::Arena& arena : tree.arenas)
      tree.whole_bytes += arena.bytes_used();
  }
  model.tree_ = std::move(tree);
  model.source_kind_ = kind;
  return model;
}

}  // namespace velin::source
