// The recursive-descent parser behind parser.h. Internal to the syntax library.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "syntax/parser.h"

namespace velin::syntax::detail {

/// A table of token kinds, indexed by the kind.
struct TokenKindSet {
  bool has[256] = {};
  constexpr TokenKindSet(std::initializer_list<TokenKind> kinds) {
    for (TokenKind k : kinds)
      has[static_cast<uint8_t>(k)] = true;
  }
  constexpr bool operator[](TokenKind k) const { return has[static_cast<uint8_t>(k)]; }
};

/// The atoms of one token: a name and the literals other than f- and t-strings.
inline constexpr TokenKindSet kOneTokenAtoms{TokenKind::kName,    TokenKind::kInt,    TokenKind::kFloat,
                                             TokenKind::kComplex, TokenKind::kString, TokenKind::kTrue,
                                             TokenKind::kFalse,   TokenKind::kNone,   TokenKind::kEllipsis};

/// Tokens that no level from the named expression down to the primary reads after an operand
/// (none continues a string either), so that an operand followed by one ends the expression.
inline constexpr TokenKindSet kEndsExpression{
    TokenKind::kComma, TokenKind::kRpar,    TokenKind::kRsqb, TokenKind::kRbrace, TokenKind::kColon,
    TokenKind::kEqual, TokenKind::kNewline, TokenKind::kSemi, TokenKind::kFor,    TokenKind::kAs};

/// A growable stack of list items reused across one parse; a builder owns the tail it pushed.
template <class T>
class ListBuilder {
 public:
  explicit ListBuilder(std::vector<T>& stack) : stack_(stack), base_(stack.size()) {}
  ListBuilder(const ListBuilder&) = delete;
  ~ListBuilder() { stack_.resize(base_); }

  void push(const T& item) { stack_.push_back(item); }
  uint32_t size() const { return static_cast<uint32_t>(stack_.size() - base_); }
  bool empty() const { return stack_.size() == base_; }
  T& operator[](uint32_t i) { return stack_[base_ + i]; }
  T& back() { return stack_.back(); }
  void pop() { stack_.pop_back(); }
  /// Copies the items into the arena and drops them from the stack.
  List<T> finish(Arena& arena) {
    List<T> list{arena.copy_array(stack_.data() + base_, stack_.size() - base_), size()};
    stack_.resize(base_);
    return list;
  }

 private:
  std::vector<T>& stack_;
  size_t base_;
};

/// What a parse keeps only while it runs: the name table and the list stacks. Each thread lends
/// its own to its parses one after another, so the many small parses of re-parse windows neither
/// allocate them nor clear the name table (a new generation makes every stored name stale).
struct ParserStorage {
  struct NameEntry {
    uint32_t generation;  // the entry is stored in the table of this generation only
    uint32_t hash;
    uint32_t size;  // the string's length, compared before its bytes are read
    ArenaString string;
  };
  std::vector<NameEntry> names;
  std::vector<NameEntry> moving;  // the stored entries while the table grows
  uint32_t generation = 0;
  bool in_use = false;
  std::string decode_buffer;
  std::tuple<std::vector<Expr*>, std::vector<Stmt*>, std::vector<Pattern*>, std::vector<Keyword>,
             std::vector<DictItem>, std::vector<Comprehension>, std::vector<StringPart>,
             std::vector<InterpolatedElement>, std::vector<Alias>, std::vector<WithItem>,
             std::vector<ElifElseClause>, std::vector<ExceptHandler>, std::vector<MatchCase>,
             std::vector<Decorator>, std::vector<ParameterWithDefault>, std::vector<TypeParam>,
             std::vector<Identifier>, std::vector<CmpOperator>, std::vector<PatternKeyword>>
      lists;

  /// A generation no stored entry carries yet (the entries are reset when the counter wraps).
  uint32_t next_generation();
};

class Parser {
 public:
  Parser(const TokenInput& input, ParseMode mode, Arena& arena, ParserStorage& storage);
  Parser(const Parser&) = delete;  // the cursor may point at eof_, a member

  Module* parse_module();
  Expr* parse_eval();
  /// Fails the parse at the first node of `statements` (or of `expression`) deeper than
  /// `kMaxTreeDepth`, when `bound` (no path in them is longer) does not rule that out.
  void check_tree_depth(std::span<Stmt* const> statements, uint32_t bound);
  void check_tree_depth(Expr* expression, uint32_t bound);
  const std::optional<ParseError>& error() const { return error_; }

  // ---- cursor (parser.cpp; the per-token steps are here, inline) ----
  TokenKind kind() const { return kind_; }
  /// The index of the position in the tokens.
  uint32_t pos() const { return static_cast<uint32_t>(at_ - tokens_); }
  bool at(TokenKind k) const { return kind_ == k; }
  const Token& token() const { return *current_; }
  std::string_view token_text() const;
  bool at_name(std::string_view soft_keyword) const {
    return kind_ == TokenKind::kName && current_->range.length() == soft_keyword.size() &&
           token_text() == soft_keyword;
  }
  void advance() {
    if (current_ == &eof_) [[unlikely]]
      return;
    prev_end_ = current_->range.end;
    const Token* next = current_ + 1;
    while (next < end_ && is_trivia(next->kind))
      ++next;
    at_ = next;
    current_ = next < end_ ? next : &eof_;
    kind_ = current_->kind;
  }
  bool eat(TokenKind k) {
    if (kind_ != k) return false;
    advance();
    return true;
  }
  void expect(TokenKind k) {
    if (!eat(k)) expect_failed(k);
  }
  void expect_failed(TokenKind k);
  TokenKind peek(uint32_t n = 1) const {
    if (n == 1 && !failed_ && at_ + 1 < end_ && !is_trivia(at_[1].kind)) return at_[1].kind;
    return peek_token(n)->kind;
  }
  const Token* peek_token(uint32_t n = 1) const;
  TextRange from(uint32_t start) const { return {start, prev_end_ > start ? prev_end_ : start}; }
  uint32_t start() const { return token().range.start; }
  /// [s, e], or empty at s when an earlier failure left e behind s.
  static TextRange span(uint32_t s, uint32_t e) { return {s, e < s ? s : e}; }

  // ---- errors ----
  void fail(TextRange range, std::string_view message);
  void fail_here(std::string_view message) { fail(token().range, message); }
  void fail_syntax() { fail_here("invalid syntax"); }
  bool failed() const { return failed_; }

  struct Checkpoint {
    uint32_t pos;
    TokenKind kind;
    uint32_t prev_end;
    uint32_t depth;
    size_t interned;
    Arena::Mark mark;
  };
  Checkpoint save() const { return {pos(), kind_, prev_end_, depth_, interned_count_, arena_.mark()}; }
  void restore(const Checkpoint& point);

  struct DepthGuard {
    Parser& parser;
    explicit DepthGuard(Parser& p) : parser(p) {
      if (++parser.depth_ > kMaxParseDepth) parser.fail_here("too many nested expressions or blocks");
    }
    ~DepthGuard() { --parser.depth_; }
  };

  /// Over one `parse_statement`: bounds the depth of the tree it makes by the nodes each
  /// statement holds outside the statements nested in it, plus how deep that statement sits.
  struct StatementNodes {
    Parser& parser;
    uint32_t before;
    uint32_t outer_inner;
    explicit StatementNodes(Parser& p) : parser(p), before(p.nodes_made_), outer_inner(p.inner_nodes_) {
      parser.inner_nodes_ = 0;
      ++parser.statement_depth_;
    }
    ~StatementNodes() {
      uint32_t total = parser.nodes_made_ - before;
      uint32_t own = total - parser.inner_nodes_;
      parser.depth_bound_ = std::max(parser.depth_bound_, parser.statement_depth_ + own);
      --parser.statement_depth_;
      parser.inner_nodes_ = outer_inner + total;
    }
  };

  template <class T>
  T* new_expr(TextRange range) {
    ++nodes_made_;
    T* node = arena_.make<T>();
    node->kind = T::kKind;
    node->range = range;
    return node;
  }
  template <class T>
  T* new_stmt(TextRange range) {
    ++nodes_made_;
    T* node = arena_.make<T>();
    node->kind = T::kKind;
    node->range = range;
    return node;
  }
  template <class T>
  T* new_pattern(TextRange range) {
    ++nodes_made_;
    T* node = arena_.make<T>();
    node->kind = T::kKind;
    node->range = range;
    return node;
  }
  template <class T>
  ListBuilder<T> builder() {
    return ListBuilder<T>(std::get<std::vector<T>>(storage_.lists));
  }
  Expr* error_expr();
  Identifier identifier(const Token& token);
  /// The identifier's text in the arena, NFKC-normalized, shared by every use in this parse.
  ArenaString name_text(const Token& token) {
    if ((token.flags & token_flags::kNonAsciiName) == 0) return intern(token.range.slice(text_));
    return normalized_name_text(token);
  }
  ArenaString normalized_name_text(const Token& token);
  ArenaString intern(std::string_view text);
  /// Stores a name that `intern` did not find: its hash, and the free slot where the lookup ended.
  /// Grows the table first when it is half full.
  [[gnu::noinline]] ArenaString intern_new(std::string_view text, uint32_t hash, size_t at);
  /// Starts an empty name table of `size` entries (a power of two).
  void reset_names(size_t size);
  Identifier expect_identifier();

  // ---- statements (parser_stmt.cpp, parser_compound.cpp) ----
  void parse_statement(ListBuilder<Stmt*>& out);
  void parse_simple_statements(ListBuilder<Stmt*>& out);
  Stmt* parse_simple_statement();
  Stmt* parse_expression_statement();
  Stmt* parse_import();
  Stmt* parse_from_import();
  Stmt* parse_names_statement(bool global);
  Stmt* parse_type_alias();
  List<Stmt*> parse_block(uint32_t& end);
  Stmt* parse_compound(List<Decorator> decorators, uint32_t start);
  Stmt* parse_decorated();
  Stmt* parse_if();
  ElifElseClause parse_elif_else(uint32_t& end, bool elif);
  Stmt* parse_while();
  Stmt* parse_for(uint32_t start, bool is_async);
  Stmt* parse_with(uint32_t start, bool is_async);
  bool parse_with_items(ListBuilder<WithItem>& items, bool parenthesized);
  Stmt* parse_try();
  Stmt* parse_function_def(List<Decorator> decorators, uint32_t start, bool is_async);
  Stmt* parse_class_def(List<Decorator> decorators, uint32_t start);
  Stmt* parse_match();
  TypeParams* parse_type_params();
  Parameters* parse_parameters(bool lambda);
  void parse_else_block(List<Stmt*>& orelse, uint32_t& end);

  // ---- expressions (parser_expr.cpp, parser_atom.cpp) ----
  /// A name or a one-token literal that the next token ends (`f(x, 1)`, `return None`): that atom
  /// is the whole expression, read without walking down the precedence levels.
  bool at_lone_atom() const {
    return kOneTokenAtoms[kind_] && at_ + 1 < end_ && kEndsExpression[at_[1].kind];
  }
  Expr* parse_named_expression() { return at_lone_atom() ? parse_atom() : parse_named_expression_levels(); }
  Expr* parse_expression() { return at_lone_atom() ? parse_atom() : parse_expression_levels(); }
  Expr* parse_named_expression_levels();
  Expr* parse_expression_levels();
  Expr* parse_disjunction();
  Expr* parse_disjunction_rest(uint32_t start, Expr* first);
  Expr* parse_conjunction();
  Expr* parse_conjunction_rest(uint32_t start, Expr* first);
  Expr* parse_inversion();
  Expr* parse_comparison();
  Expr* parse_comparison_rest(uint32_t start, Expr* left);
  Expr* parse_binary(int min_precedence);
  Expr* parse_binary_rest(uint32_t start, Expr* left, int min_precedence);
  Expr* parse_factor();
  Expr* parse_power();
  Expr* parse_power_rest(uint32_t start, Expr* base);
  Expr* parse_power_operand();
  Expr* parse_primary();
  Expr* parse_atom();
  Expr* parse_parenthesized();
  Expr* parse_list_display();
  Expr* parse_brace_display();
  Expr* parse_lambda();
  Expr* parse_yield();
  Expr* parse_star_expression(bool named);
  Expr* parse_star_expressions(bool named);
  Expr* parse_yield_or_star_expressions();
  Expr* parse_target_list();
  Expr* parse_slices();
  Expr* parse_slice();
  void parse_arguments(Arguments& out, bool class_bases = false);
  List<Comprehension> parse_comprehension_clauses();
  Expr* finish_tuple(ListBuilder<Expr*>& elts, uint32_t start, bool parenthesized);
  bool set_context(Expr* target, ExprContext ctx, bool report);
  std::string_view target_description(const Expr* expr) const;
  Expr* number_literal(const Token& token);

  // ---- strings (parser_string.cpp) ----
  Expr* parse_strings();
  StringPart parse_plain_string_part(const Token& token, bool& bytes);
  StringPart parse_interpolated_part(bool tstring);
  void parse_interpolated_elements(ListBuilder<InterpolatedElement>& out, bool in_spec, uint16_t flags);
  InterpolatedElement parse_interpolation(uint16_t flags);
  bool decode_string_body(std::string_view body, uint32_t body_start, uint16_t flags, std::string& out);

  // ---- patterns (parser_pattern.cpp) ----
  MatchCase parse_case();
  Pattern* parse_patterns();
  Pattern* parse_pattern();
  Pattern* parse_or_pattern();
  Pattern* parse_closed_pattern();
  Pattern* parse_literal_pattern();
  Pattern* parse_sequence_pattern(TokenKind closer, uint32_t start);
  Pattern* parse_mapping_pattern();
  Pattern* parse_class_pattern(Expr* cls);
  Pattern* parse_star_pattern();
  Expr* parse_value_name();
  Expr* parse_signed_number();

  // ---- state ----
  const TokenInput& input_;
  std::string_view text_;
  const Token* tokens_;
  uint32_t count_;
  const Token* end_;  // past the last token
  ParseMode mode_;
  Arena& arena_;
  // The position in the tokens: the next token that is not trivia, or end_. It stays where a
  // failure found it.
  const Token* at_ = nullptr;
  // The token at at_, or eof_ past the last token and once the parse has failed.
  const Token* current_ = nullptr;
  TokenKind kind_ = TokenKind::kEndOfFile;
  uint32_t prev_end_ = 0;
  uint32_t depth_ = 0;
  uint32_t nodes_made_ = 0;  // statements, expressions and patterns made so far
  uint32_t inner_nodes_ = 0;      // of those, made inside the statements of the current one
  uint32_t statement_depth_ = 0;  // statements being parsed, one inside the other
  uint32_t depth_bound_ = 0;      // no path of the current top-level statement is longer
  bool failed_ = false;
  std::optional<ParseError> error_;
  Token eof_;
  ParserStorage& storage_;
  std::string& decode_buffer_;
  // The name table, in the storage's entries: open addressing over the first mask_ + 1 of them
  // (a power of two), where an entry is stored when it carries the current generation.
  ParserStorage::NameEntry* names_ = nullptr;
  size_t mask_ = 0;
  uint32_t generation_ = 0;
  size_t interned_count_ = 0;
};

// A hash of an identifier eight bytes at a time (a multiply and a rotate per word): identifiers
// are short, and one multiply per byte showed in profiles of the parser.
inline uint32_t intern_hash(std::string_view text) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = text.size() * kMul;
  const char* p = text.data();
  const size_t n = text.size();
  auto mix = [&](uint64_t word) { h = std::rotl((h ^ word) * kMul, 29); };
  // Fixed-size loads only (a variable-length copy of the tail stalled on store forwarding); the
  // last word overlaps the one before it, which the length mixed in above keeps apart.
  if (n >= 8) {
    uint64_t word;
    for (size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&word, p + i, 8);
      mix(word);
    }
    if (n % 8 != 0) {
      std::memcpy(&word, p + n - 8, 8);
      mix(word);
    }
  } else if (n >= 4) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    mix(low | static_cast<uint64_t>(high) << 32);
  } else if (n > 0) {
    mix(static_cast<unsigned char>(p[0]) | static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
        static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
  }
  h ^= h >> 32;
  return static_cast<uint32_t>(h * kMul >> 32);
}

// Equal hashes and lengths almost always mean equal names: the bytes are compared inline, with
// fixed-size loads (the last one overlapping), instead of a call to memcmp.
inline bool same_bytes(const char* a, const char* b, uint32_t n) {
  if (n >= 8) {
    uint64_t x;
    uint64_t y;
    for (uint32_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    std::memcpy(&x, a + n - 8, 8);
    std::memcpy(&y, b + n - 8, 8);
    return x == y;
  }
  if (n >= 4) {
    uint32_t x[2];
    uint32_t y[2];
    std::memcpy(&x[0], a, 4);
    std::memcpy(&x[1], a + n - 4, 4);
    std::memcpy(&y[0], b, 4);
    std::memcpy(&y[1], b + n - 4, 4);
    return x[0] == y[0] && x[1] == y[1];
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Most names were met before: the lookup returns the stored copy, and only a new name pays for
// the insertion (and the rare growth), out of line. The table is never more than half full, so a
// lookup always ends at a free slot. The lookup is read inline where a name is parsed: as a call,
// it saved and restored six registers around some forty instructions of work.
inline ArenaString Parser::intern(std::string_view text) {
  const uint32_t hash = intern_hash(text);
  const auto size = static_cast<uint32_t>(text.size());
  size_t at = hash & mask_;
  for (;; at = (at + 1) & mask_) {
    const ParserStorage::NameEntry& entry = names_[at];
    if (entry.generation != generation_) break;
    if (entry.hash == hash && entry.size == size && same_bytes(entry.string.view().data(), text.data(), size))
      return entry.string;
  }
  return intern_new(text, hash, at);
}

}  // namespace velin::syntax::detail
