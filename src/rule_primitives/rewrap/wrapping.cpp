#include "rule_primitives/rewrap/wrapping.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "rule_primitives/docstring/grammar.h"
#include "source/display_width.h"
#include "support/utf8.h"

namespace velin::primitives::rewrap {
namespace {

using docstring::LineShape;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// A Roman numeral below 40 written in one case ("iv", "XII").
bool is_roman(std::string_view s) {
  if (s.empty()) return false;
  const bool upper = s[0] >= 'A' && s[0] <= 'Z';
  auto ch = [&](char lower) { return upper ? static_cast<char>(lower - 'a' + 'A') : lower; };
  size_t i = 0;
  size_t tens = 0;
  while (i < s.size() && s[i] == ch('x') && tens < 3) ++i, ++tens;
  std::string_view rest = s.substr(i);
  const std::string ix{ch('i'), ch('x')};
  const std::string iv{ch('i'), ch('v')};
  if (rest == ix || rest == iv) return true;
  size_t j = 0;
  if (j < rest.size() && rest[j] == ch('v')) ++j;
  size_t ones = 0;
  while (j < rest.size() && rest[j] == ch('i') && ones < 3) ++j, ++ones;
  return j == rest.size() && (i > 0 || j > 0);
}

/// The enumerators the docstring grammar leaves to running text: "1)", "(1)", "a.", "a)",
/// "(a)", "iv.", "(iv)", "#.".
bool is_enumerator(std::string_view token) {
  if (token.size() < 2) return false;
  std::string_view inner;
  if (token.front() == '(' && token.back() == ')') {
    inner = token.substr(1, token.size() - 2);
  } else if (token.back() == ')' || token.back() == '.') {
    inner = token.substr(0, token.size() - 1);
    if (inner == "#") return token.back() == '.';
  } else {
    return false;
  }
  if (inner.empty()) return false;
  if (std::all_of(inner.begin(), inner.end(), is_digit)) return true;
  if (inner.size() == 1 && is_letter(inner[0])) return true;
  return is_roman(inner);
}

/// The bullet characters of running text that the grammar does not take as list items.
constexpr std::string_view kBullets[] = {"\u2022", "\u2023", "\u25E6", "\u2043",
                                         "\u25AA", "\u2013", "\u2014"};

/// A box-drawing or block character (U+2500..U+259F) starts a tree or a drawing.
bool starts_box_drawing(std::string_view text) {
  if (text.size() < 3 || static_cast<unsigned char>(text[0]) != 0xE2) return false;
  const auto c1 = static_cast<unsigned char>(text[1]);
  const auto c2 = static_cast<unsigned char>(text[2]);
  return c1 == 0x94 || c1 == 0x95 || (c1 == 0x96 && c2 <= 0x9F);
}

/// Whether a line starting at `rest` is held to the word before it (`docstring_words`, rule 2).
bool starts_held_text(std::string_view rest, bool line_ends_with_colon) {
  if (reads_as_structure(rest) || starts_call(rest)) return true;
  if (docstring::parse_entry_head(rest, line_ends_with_colon).has_value()) return true;
  return docstring::section_header(rest).has_value();
}

/// False when a line starting at `line[at]` surely reads as running text (`starts_held_text`
/// false): a cheap look at the word [at, text_end) and at the text after it that lets most
/// words skip the grammar. `next` is where the following word starts (or the line's end).
/// Each test below keeps every line one of `starts_held_text`'s checks can accept:
///  - `reads_as_structure`, `section_header`: the first character is no lower-case ASCII
///    letter, the word ends in ")" or "." (an enumerator), or " - " follows it;
///  - `starts_call`: the word holds "(";
///  - `parse_entry_head`: after its name the head needs "(" or ":" once the whitespace is
///    skipped, so the word holds "(", ":" or whitespace other than a space, or the following
///    word starts with one of those.
bool may_start_held_text(std::string_view line, size_t at, size_t text_end, size_t next) {
  auto may_lead = [](unsigned char c) {
    return c == '(' || c == ':' || c >= 0x80 || (c >= '\t' && c <= '\r');
  };
  if (line[at] < 'a' || line[at] > 'z') return true;
  const char last = line[text_end - 1];
  if (last == ')' || last == '.') return true;
  for (size_t i = at + 1; i < text_end; ++i) {
    if (may_lead(static_cast<unsigned char>(line[i]))) return true;
  }
  if (next < line.size() && may_lead(static_cast<unsigned char>(line[next]))) return true;
  return text_end + 1 < line.size() && line[text_end + 1] == '-';
}

/// Advances the `\N{...}` state over `piece`: true when the piece leaves a named escape open.
bool named_escape_open_after(std::string_view piece, bool open) {
  size_t backslashes = 0;
  for (size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    if (open) {
      if (c == '}') open = false;
      continue;
    }
    if (c == 'N' && backslashes % 2 == 1 && i + 1 < piece.size() && piece[i + 1] == '{') {
      open = true;
      ++i;
      backslashes = 0;
      continue;
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return open;
}

// Optimal-fit cost arithmetic; false on overflow.
bool add_cost(uint64_t& total, uint64_t more) { return !__builtin_add_overflow(total, more, &total); }
bool mul_cost(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

constexpr uint64_t kLineCost = 1000;
constexpr uint64_t kOverflowCost = 2500;
constexpr uint64_t kShortLastLineCost = 25;

std::vector<size_t> first_fit(const std::vector<Word>& words, size_t first_budget, size_t following_budget) {
  std::vector<size_t> starts;
  if (words.empty()) return starts;
  starts.push_back(0);
  size_t budget = first_budget;
  size_t width = 0;
  bool holds = false;
  for (size_t i = 0; i < words.size(); ++i) {
    if (holds && width + words[i].width > budget) {
      starts.push_back(i);
      budget = following_budget;
      width = 0;
    }
    width += words[i].width + words[i].whitespace.size();
    holds = true;
  }
  return starts;
}

/// The cost sums of `optimal_fit`: with `kChecked` an overflow makes them return false, without
/// it they cannot overflow (the caller has bounded every total).
template <bool kChecked>
bool add_to(uint64_t& total, uint64_t more) {
  if constexpr (kChecked) return add_cost(total, more);
  total += more;
  return true;
}
template <bool kChecked>
bool mul_into(uint64_t a, uint64_t b, uint64_t& out) {
  if constexpr (kChecked) return mul_cost(a, b, out);
  out = a * b;
  return true;
}

/// The dynamic program of `optimal_fit` over the running widths `prefix`; false when a cost
/// overflows. `best[j]` is the least cost of the words [0, j) broken into lines; of equal costs
/// the longest last line is kept.
template <bool kChecked>
bool fit_lines(const std::vector<Word>& words, const std::vector<uint64_t>& prefix, uint64_t first_target,
               uint64_t following_target, std::vector<uint64_t>& best, std::vector<size_t>& from) {
  constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
  const size_t n = words.size();
  best.assign(n + 1, kNone);
  from.assign(n + 1, 0);
  best[0] = 0;
  for (size_t j = 1; j <= n; ++j) {
    const uint64_t last_space = words[j - 1].whitespace.size();
    for (size_t k = j; k-- > 0;) {
      const uint64_t target = k == 0 ? first_target : following_target;
      const uint64_t width = prefix[j] - prefix[k] - last_space;
      uint64_t line = kLineCost;
      if (width > target) {
        uint64_t over = 0;
        if (!mul_into<kChecked>(width - target, kOverflowCost, over) || !add_to<kChecked>(line, over))
          return false;
        // With one target, a line that starts earlier only overflows more: of the starts left,
        // only the first line (whose budget may differ) can still do better.
        if (best[j] != kNone && line > best[j] && k > 1) {
          k = 1;
          continue;
        }
      } else if (j < n) {
        uint64_t gap = 0;
        if (!mul_into<kChecked>(target - width, target - width, gap) || !add_to<kChecked>(line, gap))
          return false;
      } else if (k + 1 == j && width < target / 4 + (target % 4 != 0 ? 1 : 0)) {
        line += kShortLastLineCost;  // a last line of one word narrower than a quarter of its target
      }
      if (best[k] == kNone) continue;
      uint64_t total = best[k];
      if (!add_to<kChecked>(total, line)) return false;
      if (total <= best[j]) {
        best[j] = total;
        from[j] = k;
      }
    }
  }
  return true;
}

/// The optimal breaks, or nothing when a cost overflows.
std::optional<std::vector<size_t>> optimal_fit(const std::vector<Word>& words, size_t first_budget,
                                               size_t following_budget) {
  const size_t n = words.size();
  std::vector<uint64_t> prefix(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    prefix[i + 1] = prefix[i];
    if (!add_cost(prefix[i + 1], words[i].width) || !add_cost(prefix[i + 1], words[i].whitespace.size())) {
      return std::nullopt;
    }
  }
  const uint64_t first_target = std::max<uint64_t>(first_budget, 1);
  const uint64_t following_target = std::max<uint64_t>(following_budget, 1);
  // No line is wider than all the words, nor its gap wider than its target: when n lines of the
  // dearest cost stay below the "no cost yet" mark, no sum can overflow and the checks go.
  using Wide = unsigned __int128;
  const Wide target = std::max(first_target, following_target);
  const Wide dearest_line =
      Wide{kLineCost} + Wide{kShortLastLineCost} + Wide{kOverflowCost} * prefix[n] + target * target;
  const bool bounded = n < (uint64_t{1} << 32) && prefix[n] < (uint64_t{1} << 32) &&
                       target < (Wide{1} << 32) &&
                       Wide{n} * dearest_line < Wide{std::numeric_limits<uint64_t>::max()};
  std::vector<uint64_t> best;
  std::vector<size_t> from;
  const bool fitted = bounded ? fit_lines<false>(words, prefix, first_target, following_target, best, from)
                              : fit_lines<true>(words, prefix, first_target, following_target, best, from);
  if (!fitted) return std::nullopt;
  std::vector<size_t> starts;
  for (size_t end = n; end > 0; end = from[end]) starts.push_back(from[end]);
  std::reverse(starts.begin(), starts.end());
  return starts;
}

}  // namespace

bool starts_call(std::string_view text) {
  size_t i = 0;
  if (text.empty() || !(is_letter(text[0]) || text[0] == '_')) return false;
  while (i < text.size() && (is_letter(text[i]) || is_digit(text[i]) || text[i] == '_' || text[i] == '.'))
    ++i;
  return i < text.size() && text[i] == '(';
}

bool is_call_line(std::string_view text) {
  return starts_call(text) && (text.ends_with(")") || text.find(") -> ") != std::string_view::npos);
}

bool ends_with_odd_backslashes(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && text[text.size() - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

std::string_view strip_escaped_newline(std::string_view text, bool raw) {
  if (!raw && ends_with_odd_backslashes(text)) return text.substr(0, text.size() - 1);
  return text;
}

bool is_adornment(std::string_view text) {
  if (text.size() < 2 || std::string_view("=-~^\"'`#*+:._").find(text[0]) == std::string_view::npos)
    return false;
  return text.find_first_not_of(text[0]) == std::string_view::npos;
}

bool reads_as_structure(std::string_view rest) {
  if (rest.empty()) return false;
  // An adornment, a verbatim line, a fence, a prompt, a box-drawing character and a bullet all
  // start with something other than an ASCII letter; a line that starts with one reads as
  // structure only as an enumerator or a definition-list term.
  const bool letter = is_letter(rest.front());
  if (!letter) {
    if (is_adornment(rest)) return true;
    if (docstring::is_verbatim_line(rest, true) != LineShape::kPlain) return true;
    if (rest.starts_with("```") || rest.front() == '>' || rest.starts_with("...")) return true;
    if (starts_box_drawing(rest)) return true;
  }
  const size_t space = rest.find(' ');
  const std::string_view token = rest.substr(0, space);
  if (is_enumerator(token)) return true;
  // "term - what it is": a definition list of running text.
  if (space != std::string_view::npos && rest.substr(space).starts_with(" - ")) return true;
  return !letter && std::any_of(std::begin(kBullets), std::end(kBullets),
                                [&](std::string_view bullet) { return token == bullet; });
}

std::vector<Word> docstring_words(std::string_view line, bool raw) {
  std::vector<Word> words;
  words.reserve(line.size() / 4 + 1);
  const bool ends_with_colon = !line.empty() && line.back() == ':';
  // Without a backslash no piece escapes the break after it or opens a `\N{...}` escape; in an
  // ASCII line every byte is one column.
  const bool escapes = !raw && line.find('\\') != std::string_view::npos;
  const bool ascii = ::velin::is_ascii(line);
  auto width_of = [&](std::string_view s) { return ascii ? s.size() : source::display_width(s); };
  bool named_open = false;
  size_t at = 0;
  while (at < line.size()) {
    const size_t text_end = std::min(line.find(' ', at), line.size());
    const size_t next = std::min(line.find_first_not_of(' ', text_end), line.size());
    const std::string_view piece = line.substr(at, text_end - at);
    bool glued = false;
    if (!words.empty()) {
      glued = (escapes && (ends_with_odd_backslashes(words.back().text) || named_open)) ||
              (may_start_held_text(line, at, text_end, next) &&
               starts_held_text(line.substr(at), ends_with_colon));
    }
    if (escapes) named_open = named_escape_open_after(piece, named_open);
    if (glued) {
      Word& word = words.back();
      word.text =
          std::string_view(word.text.data(), text_end - static_cast<size_t>(word.text.data() - line.data()));
      word.width = width_of(word.text);
      word.whitespace = line.substr(text_end, next - text_end);
    } else {
      words.push_back(Word{piece, line.substr(text_end, next - text_end), width_of(piece)});
    }
    at = next;
  }
  return words;
}

std::vector<size_t> break_words(const std::vector<Word>& words, LineBreaker breaker, size_t first_budget,
                                size_t following_budget) {
  if (breaker == LineBreaker::kOptimalFit && !words.empty()) {
    if (std::optional<std::vector<size_t>> starts = optimal_fit(words, first_budget, following_budget))
      return *starts;
  }
  return first_fit(words, first_budget, following_budget);
}

namespace {

/// Places the lines of `request.text` as `wrap_text` does: `emit(first, words)` for each line in
/// order, `words` being the line without its prefix (a view into the request's text).
template <typename Emit>
void place_lines(const WrapRequest& request, Emit emit) {
  auto budget = [&](std::string_view prefix) {
    const size_t used = source::display_width(prefix);
    return request.width > used ? request.width - used : 0;
  };
  // A text that fits its first line whole stays one line, as both breakers place it: the width
  // of a line is the display width of its words and of the spaces between them, which is the
  // text's own display width when no space opens or closes it, and any second line costs more
  // than the one line that fits.
  const std::string_view text = request.text;
  if (!text.empty() && text.front() != ' ' && text.back() != ' ') {
    if (source::display_width(text) <= budget(request.first_prefix)) {
      emit(true, text);
      return;
    }
  }
  const std::vector<Word> words = docstring_words(request.text, request.raw);
  const std::vector<size_t> starts =
      break_words(words, request.breaker, budget(request.first_prefix), budget(request.following_prefix));
  for (size_t s = 0; s < starts.size(); ++s) {
    const size_t first = starts[s];
    const size_t end = s + 1 < starts.size() ? starts[s + 1] : words.size();
    const char* from = words[first].text.data();
    const char* to = words[end - 1].text.data() + words[end - 1].text.size();
    emit(s == 0, std::string_view(from, static_cast<size_t>(to - from)));
  }
}

}  // namespace

std::vector<std::string> wrap_text(const WrapRequest& request) {
  std::vector<std::string> lines;
  place_lines(request, [&](bool first, std::string_view words) {
    const std::string_view prefix = first ? request.first_prefix : request.following_prefix;
    std::string& out = lines.emplace_back();
    out.reserve(prefix.size() + words.size());
    out.append(prefix).append(words);
  });
  return lines;
}

void append_wrapped(std::string& out, const WrapRequest& request, std::string_view shown_first_prefix,
                    std::string_view line_ending) {
  place_lines(request, [&](bool first, std::string_view words) {
    out.append(first ? shown_first_prefix : request.following_prefix).append(words).append(line_ending);
  });
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace velin::primitives::rewrap
