#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "syntax/parser_impl.h"
#include "syntax/visitor.h"

namespace velin::syntax {
namespace detail {

uint32_t ParserStorage::next_generation() {
  if (++generation == 0) {  // after four billion parses on one thread: no entry may look stored
    for (NameEntry& entry : names)
      entry.generation = 0;
    generation = 1;
  }
  return generation;
}

Parser::Parser(const TokenInput& input, ParseMode mode, Arena& arena, ParserStorage& storage)
    : input_(input),
      text_(input.text),
      tokens_(input.tokens.data()),
      count_(static_cast<uint32_t>(input.tokens.size())),
      end_(tokens_ + count_),
      mode_(mode),
      arena_(arena),
      storage_(storage),
      decode_buffer_(storage.decode_buffer) {
  // Small for the usual re-parse window of a statement or two; a whole module starts large
  // enough that it seldom grows (its distinct names are a small share of its tokens).
  reset_names(std::bit_ceil(std::max<size_t>(64, count_ / 8)));
  eof_.range = TextRange::empty_at(input.extent.end);
  eof_.kind = TokenKind::kEndOfFile;
  prev_end_ = input.extent.start;
  at_ = tokens_;
  while (at_ < end_ && is_trivia(at_->kind))
    ++at_;
  current_ = at_ < end_ ? at_ : &eof_;
  kind_ = current_->kind;
}

std::string_view Parser::token_text() const { return token().range.slice(text_); }

void Parser::expect_failed(TokenKind k) {
  if (failed_) return;
  std::string message = "expected '";
  message += token_kind_text(k);
  message += "'";
  if (k == TokenKind::kNewline || k == TokenKind::kIndent || k == TokenKind::kDedent)
    message = "invalid syntax";
  fail_here(message);
}

const Token* Parser::peek_token(uint32_t n) const {
  if (failed_) return &eof_;
  uint32_t i = pos();
  while (n > 0) {
    if (i >= count_) return &eof_;
    ++i;
    while (i < count_ && is_trivia(tokens_[i].kind)) ++i;
    --n;
  }
  return i < count_ ? &tokens_[i] : &eof_;
}

void Parser::fail(TextRange range, std::string_view message) {
  if (failed_) return;
  failed_ = true;
  error_ = ParseError{std::string(message), range};
  current_ = &eof_;
  kind_ = TokenKind::kEndOfFile;
}

void Parser::restore(const Checkpoint& point) {
  at_ = tokens_ + point.pos;
  kind_ = point.kind;
  prev_end_ = point.prev_end;
  depth_ = point.depth;
  failed_ = false;
  current_ = at_ < end_ ? at_ : &eof_;
  error_.reset();
  arena_.rewind(point.mark);
  if (interned_count_ != point.interned) reset_names(mask_ + 1);  // entries may point into the rewound arena
}

Expr* Parser::error_expr() {
  auto* name = new_expr<ExprName>(TextRange::empty_at(prev_end_));
  name->id = arena_.copy_string("");
  return name;
}

ArenaString Parser::intern_new(std::string_view text, uint32_t hash, size_t at) {
  if (interned_count_ * 2 >= mask_ + 1) {
    // Doubles the table: the stored entries move aside, and come back under a new generation.
    std::vector<ParserStorage::NameEntry>& moving = storage_.moving;
    moving.clear();
    for (size_t i = 0; i <= mask_; ++i) {
      if (names_[i].generation == generation_) moving.push_back(names_[i]);
    }
    reset_names(2 * (mask_ + 1));
    for (ParserStorage::NameEntry entry : moving) {
      size_t slot = entry.hash & mask_;
      while (names_[slot].generation == generation_)
        slot = (slot + 1) & mask_;
      entry.generation = generation_;
      names_[slot] = entry;
    }
    interned_count_ = moving.size();
    // The free slot the lookup found belonged to the old table.
    at = hash & mask_;
    while (names_[at].generation == generation_)
      at = (at + 1) & mask_;
  }
  names_[at] = ParserStorage::NameEntry{generation_, hash, static_cast<uint32_t>(text.size()),
                                        arena_.copy_string(text)};
  ++interned_count_;
  return names_[at].string;
}

void Parser::reset_names(size_t size) {
  generation_ = storage_.next_generation();
  if (storage_.names.size() < size) storage_.names.resize(size);  // new entries carry generation 0
  names_ = storage_.names.data();
  mask_ = size - 1;
  interned_count_ = 0;
}

ArenaString Parser::normalized_name_text(const Token& token) {
  std::string_view text = token.range.slice(text_);
  // The interpreter reads identifiers in NFKC form: `ｗｉｄｔｈ` is `width`.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return arena_.copy_string(text);
  icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString normalized = nfkc->normalize(source, status);
  if (U_FAILURE(status)) return arena_.copy_string(text);
  std::string utf8;
  normalized.toUTF8String(utf8);
  return intern(utf8);
}

Identifier Parser::identifier(const Token& token) { return Identifier{token.range, name_text(token)}; }

Identifier Parser::expect_identifier() {
  if (kind_ != TokenKind::kName) {
    fail_syntax();
    return Identifier{TextRange::empty_at(prev_end_), arena_.copy_string("")};
  }
  Identifier id = identifier(token());
  advance();
  return id;
}

namespace {

/// Finds a node deeper than `kMaxTreeDepth`. The statements and patterns are walked by recursion
/// (the parser bounds how deep they nest); the expressions, whose chains the parser builds in
/// loops to any depth, with a stack of their own.
class TreeDepthCheck : public SourceOrderVisitor<TreeDepthCheck> {
 public:
  std::optional<TextRange> first_too_deep(std::span<Stmt* const> statements) {
    for (const Stmt* stmt : statements) {
      visit_stmt(*stmt);
      drain();
      if (found_) break;
    }
    return found_;
  }

  std::optional<TextRange> first_too_deep(const Expr& expression) {
    visit_expr(expression);
    drain();
    return found_;
  }

  void visit_stmt(const Stmt& stmt) {
    if (enter(stmt.range)) walk_stmt(stmt);
    --depth_;
  }
  void visit_pattern(const Pattern& pattern) {
    if (enter(pattern.range)) walk_pattern(pattern);
    --depth_;
  }
  void visit_expr(const Expr& expr) { pending_.push_back(Pending{&expr, depth_ + 1}); }

 private:
  struct Pending {
    const Expr* expr;
    uint32_t depth;
  };

  bool enter(TextRange range) {
    if (++depth_ <= kMaxTreeDepth) return !found_;
    if (!found_) found_ = range;
    return false;
  }

  void drain() {
    uint32_t depth = depth_;
    while (!pending_.empty() && !found_) {
      Pending next = pending_.back();
      pending_.pop_back();
      if (next.depth > kMaxTreeDepth) {
        found_ = next.expr->range;
        break;
      }
      depth_ = next.depth;
      walk_expr(*next.expr);
    }
    pending_.clear();
    depth_ = depth;
  }

  std::vector<Pending> pending_;
  uint32_t depth_ = 0;
  std::optional<TextRange> found_;
};

std::string too_deep_message() {
  return "expression too deeply nested (more than " + std::to_string(kMaxTreeDepth) + " levels)";
}

}  // namespace

// Most statements need no walk: a path through a statement's expressions is no longer than
// their node count, plus the statements around them.
void Parser::check_tree_depth(std::span<Stmt* const> statements, uint32_t bound) {
  if (failed_ || bound <= kMaxTreeDepth) return;
  if (auto range = TreeDepthCheck().first_too_deep(statements)) fail(*range, too_deep_message());
}

void Parser::check_tree_depth(Expr* expression, uint32_t bound) {
  if (failed_ || bound <= kMaxTreeDepth) return;
  if (auto range = TreeDepthCheck().first_too_deep(*expression)) fail(*range, too_deep_message());
}

Module* Parser::parse_module() {
  auto body = builder<Stmt*>();
  while (!failed_ && kind_ != TokenKind::kEndOfFile) {
    if (kind_ == TokenKind::kNewline) {  // a stray logical-line end (e.g. after a lone BOM or `\`)
      advance();
      continue;
    }
    if (kind_ == TokenKind::kIndent) {
      fail_here("unexpected indent");
      break;
    }
    if (kind_ == TokenKind::kDedent) {  // a window closing the indentation its first line was seeded with
      advance();
      continue;
    }
    uint32_t first = body.size();
    depth_bound_ = 0;
    parse_statement(body);
    if (body.size() > first) {
      check_tree_depth(std::span<Stmt* const>(&body[first], body.size() - first), depth_bound_);
    }
  }
  auto* module = arena_.make<Module>();
  module->range = input_.extent;
  module->body = body.finish(arena_);
  return module;
}

Expr* Parser::parse_eval() {
  while (kind_ == TokenKind::kNewline || kind_ == TokenKind::kIndent) advance();
  if (kind_ == TokenKind::kEndOfFile) {
    fail_here("unexpected EOF while parsing");
    return error_expr();
  }
  uint32_t nodes = nodes_made_;
  Expr* expr = parse_star_expressions(false);
  check_tree_depth(expr, nodes_made_ - nodes);
  while (kind_ == TokenKind::kNewline || kind_ == TokenKind::kDedent) advance();
  if (!failed_ && kind_ != TokenKind::kEndOfFile) fail_syntax();
  return expr;
}

}  // namespace detail

namespace {

#if defined(VELIN_DEBUG_CHECKS)
void verify_suite(List<Stmt*> body, TextRange within);

/// Debug builds: every statement lies inside its parent, siblings in order without overlap.
void verify_statement(const Stmt& s) {
  for_each_suite(s, [&](List<Stmt*> body) { verify_suite(body, s.range); });
}

void verify_suite(List<Stmt*> body, TextRange within) {
  uint32_t last = within.start;
  for (const Stmt* s : body) {
    if (s->range.start < last || !within.contains_range(s->range)) {
      fatal_invariant("invariant: parsed statements are ordered and inside their parent");
    }
    last = s->range.end;
    verify_statement(*s);
  }
}
#endif

detail::ParserStorage& thread_storage() {
  thread_local detail::ParserStorage storage;
  return storage;
}

/// Gives a container's buffer back (assigning `{}` would only clear it and keep the buffer).
template <class Container>
[[gnu::noinline]] void release(Container& container) {
  Container().swap(container);
}

// Lends the thread's parser storage to one parse, or storage of its own to a parse that starts
// while another runs on the same thread.
class StorageLease {
 public:
  explicit StorageLease(size_t text_bytes) : text_bytes_(text_bytes) {
    detail::ParserStorage& storage = thread_storage();
    if (storage.in_use) {
      own_ = std::make_unique<detail::ParserStorage>();
      storage_ = own_.get();
    } else {
      storage_ = &storage;
    }
    storage_->in_use = true;
  }
  StorageLease(const StorageLease&) = delete;
  ~StorageLease() {
    // A large or pathological parse leaves no large storage behind for the thread's later ones:
    // the name table of a module of some megabytes would otherwise stay beside its whole model.
    // A text of at most a quarter of that many bytes grows none of them past it (none takes
    // more than a few entries per byte of text): its lists are only cleared.
    constexpr size_t kKept = 1 << 16;
    detail::ParserStorage& s = *storage_;
    if (text_bytes_ <= kKept / 4) {
      std::apply([](auto&... list) { (list.clear(), ...); }, s.lists);
      s.in_use = false;
      return;
    }
    if (s.names.size() > kKept) release(s.names);
    if (s.moving.capacity() > kKept) release(s.moving);
    if (s.decode_buffer.capacity() > kKept) release(s.decode_buffer);
    std::apply([](auto&... list) { ((list.capacity() > kKept ? release(list) : list.clear()), ...); },
               s.lists);
    s.in_use = false;
  }
  detail::ParserStorage& storage() { return *storage_; }

 private:
  size_t text_bytes_;
  detail::ParserStorage* storage_ = nullptr;
  std::unique_ptr<detail::ParserStorage> own_;
};

/// The lexer's error wins when it lies at or before the parser's: the parser only stumbled on it.
std::optional<ParseError> first_error(const TokenInput& input, const std::optional<ParseError>& parse_error) {
  if (input.lex_error && (!parse_error || input.lex_error->range.start <= parse_error->range.start)) {
    return input.lex_error;
  }
  return parse_error;
}

}  // namespace

size_t retained_parser_storage_bytes() {
  const detail::ParserStorage& s = thread_storage();
  size_t bytes = s.names.capacity() * sizeof(detail::ParserStorage::NameEntry) +
                 s.moving.capacity() * sizeof(detail::ParserStorage::NameEntry) + s.decode_buffer.capacity();
  std::apply([&](const auto&... list) { ((bytes += list.capacity() * sizeof(list[0])), ...); }, s.lists);
  return bytes;
}

ParseResult<Module*> parse_module_tokens(const TokenInput& input, ParseMode mode, Arena& arena) {
  StorageLease lease(input.extent.length());
  detail::Parser parser(input, mode, arena, lease.storage());
  Module* module = parser.parse_module();
  if (auto error = first_error(input, parser.error())) return *error;
#if defined(VELIN_DEBUG_CHECKS)
  verify_suite(module->body, module->range);
#endif
  return module;
}

ParseResult<Expr*> parse_expression_tokens(const TokenInput& input, Arena& arena) {
  StorageLease lease(input.extent.length());
  detail::Parser parser(input, ParseMode::kExpression, arena, lease.storage());
  Expr* expr = parser.parse_eval();
  if (auto error = first_error(input, parser.error())) return *error;
  return expr;
}

}  // namespace velin::syntax
