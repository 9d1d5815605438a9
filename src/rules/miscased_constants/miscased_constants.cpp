/*
 * Flags module-level assignments whose name should be in screaming case and offers the renamed
 * target. MiscasedConstants::lint collects the module's name assignments, records the values they
 * bind in a ConstantScan, and only then puts each assignment through is_constant_binding, so the
 * type alias test can look up names bound further down. A name that passes goes to screaming_case,
 * which cuts it into words by Unicode case and upper-cases them through ICU, and the result
 * becomes the text of the finding's fix.
 */
#include "rules/miscased_constants/miscased_constants.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

#include <fmt/format.h>

#include "primitives/comments/comments.h"
#include "primitives/walk/effects.h"
#include "source/source_context.h"
#include "support/check.h"

namespace velin::rules::miscased_constants {
namespace {

using namespace syntax;
using primitives::walk::NameAssignment;

// Case of the last cased letter in the word being built. Digits leave it alone, which lets `ab2Cd`
// still be cut after the 2.
enum class CaseState : uint8_t { kEmpty, kLower, kUpper };

// Letters of any script plus decimal, letter-like and other numbers; anything else, `_` included,
// separates words.
bool is_word_char(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

/// `word` in full Unicode upper case (root locale: "ß" gives "SS").
std::string upper_cased(std::string_view word) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map(ucasemap_open("", 0, &status), ucasemap_close);
  VELIN_CHECK(U_SUCCESS(status), "invariant: ICU opens the root case map");
  auto upper = [&](std::string& out) {
    return ucasemap_utf8ToUpper(map.get(), out.data(), static_cast<int32_t>(out.size()), word.data(),
                                static_cast<int32_t>(word.size()), &status);
  };
  // Three output bytes per input byte plus four is a first guess at the size; for the 7 bytes of
  // `straße` that is 25. A longer result takes the retry below.
  std::string out(word.size() * 3 + 4, '\0');
  int32_t length = upper(out);
  // On overflow ICU still reports the length it needs, so one retry at that size is enough. The
  // status has to be reset first, because ICU calls return at once when handed a failed status.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(length), '\0');
    length = upper(out);
  }
  VELIN_CHECK(U_SUCCESS(status), "invariant: ICU upper-cases a valid UTF-8 identifier");
  out.resize(static_cast<size_t>(length));
  return out;
}

/// Number of Unicode scalar values in `text` (UTF-8), counting lead bytes.
size_t scalar_count(std::string_view text) {
  size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them and
  // they are not counted: `ß` is two bytes but adds 1.
  for (char c : text) count += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return count;
}

// Recognizes the annotation by its last name, so both `TypeAlias` and `typing.TypeAlias` match,
// whatever they resolve to.
bool is_type_alias_annotation(const Stmt& statement) {
  if (!statement.is<StmtAnnAssign>()) return false;
  const Expr& annotation = *statement.as<StmtAnnAssign>().annotation;
  if (annotation.is<ExprName>()) return annotation.as<ExprName>().id.view() == "TypeAlias";
  if (annotation.is<ExprAttribute>()) return annotation.as<ExprAttribute>().attr.view() == "TypeAlias";
  return false;
}

/// True when the module binds `name` at most once and never with an augmented assignment (or
/// does not bind it at all).
bool bound_once(const primitives::binding::BindingTable& table, std::string_view name) {
  const primitives::binding::Binding* binding = table.module_binding(name);
  if (binding == nullptr) return true;
  return binding->definitions.size() <= 1 &&
         !binding->has_kind(primitives::binding::BindingKind::kAugmentedAssignment);
}

diagnostics::Diagnostic miscased_constant_findings(const ExprName& target) {
  std::string_view name = target.id.view();
  diagnostics::DiagnosticFix fix{
      .edits = {diagnostics::Edit::replacement(target.range, screaming_case(name))},
      .applicability = diagnostics::Applicability::kDisplayOnly};
  return diagnostics::Diagnostic{.message = fmt::format("Module constant `{}` is not SCREAMING_CASE", name),
                                 .fix = std::move(fix),
                                 .rule = RuleId::kMiscasedConstants,
                                 .range = target.range,
                                 .severity = diagnostics::Severity::kLint};
}

}  // namespace

std::string screaming_case(std::string_view name) {
  std::string out;
  std::string word;
  // Ends the current word. Doing nothing on an empty word is what keeps `retry__count` from
  // getting two underscores and `trailing_` from ending in one.
  auto end_word = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += '_';
    out += upper_cased(word);
    word.clear();
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  auto length = static_cast<int32_t>(name.size());
  CaseState state = CaseState::kEmpty;
  int32_t at = 0;
  while (at < length) {
    int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    // U8_NEXT gives a negative code point for ill-formed UTF-8; such bytes separate words just as
    // punctuation does, and are dropped from the result.
    if (c < 0 || !is_word_char(c)) {
      end_word();
      state = CaseState::kEmpty;
      continue;
    }
    // Looks one character ahead without moving `at`; -1 stands for the end of the name and counts
    // as neither case.
    UChar32 next = -1;
    if (at < length) {
      int32_t peek = at;
      U8_NEXT(bytes, peek, length, next);
    }
    bool next_upper = next >= 0 && u_isUUppercase(next);
    bool next_lower = next >= 0 && u_isULowercase(next);
    // Ends a capital run before its last capital. In `XMLParser`, at `P` the state is kUpper and
    // the next letter `a` is lower, so `XML` is closed and `P` starts the next word.
    if (u_isUUppercase(c) && state == CaseState::kUpper && next_lower) {
      end_word();
      state = CaseState::kEmpty;
    }
    if (u_isULowercase(c)) state = CaseState::kLower;
    if (u_isUUppercase(c)) state = CaseState::kUpper;
    // Comes after the capital-run cut and before the lower-to-upper cut: the first puts the
    // current character into the new word, the second leaves it in the old one.
    word.append(name.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
    if (state == CaseState::kLower && next_upper) {
      end_word();
      state = CaseState::kEmpty;
    }
  }
  // The last word has no separator after it, so it is closed here.
  end_word();
  return out;
}

bool is_constant_binding(const MiscasedConstantsSettings& settings, ConstantScan& scan,
                         const NameAssignment& assignment) {
  std::string_view name = assignment.target->id.view();
  // Length is counted in characters, not bytes, so a lone `ß` is too short although it takes two
  // bytes.
  if (scalar_count(name) < 2 || name.starts_with('_')) return false;
  if (primitives::comments::is_upper_snake_name(name)) return false;
  if (!bound_once(scan.table, name)) return false;
  if (is_type_alias_annotation(*assignment.statement)) return false;
  if (settings.allow_pattern.matches(name)) return false;
  primitives::binding::TypeTestContext types{scan.table, scan.module_values, {}};
  if (primitives::binding::is_type_alias_binding(name, assignment.value, types)) return false;
  // The null test has to come first, since the other two dereference the value; an assignment
  // without a value is no constant.
  return assignment.value != nullptr && !assignment.value->is<ExprLambda>() &&
         !primitives::walk::expr_has_effects(*assignment.value);
}

std::vector<diagnostics::Diagnostic> MiscasedConstants::lint(const source::SourceContext& source) const {
  std::vector<diagnostics::Diagnostic> findings;
  if (!source.cell_boundaries().empty()) return findings;
  const auto& table = primitives::binding::carried_bindings(source);
  std::vector<NameAssignment> assignments = primitives::walk::collect_name_assignments(source.module().body);
  // The scan holds references to `assignments` and `table`, so both must outlive it.
  ConstantScan scan{assignments, table, {}};
  // Fills the value map completely before the first test; with one merged loop an early assignment
  // would be judged without the values of later ones. For a name assigned twice the later value
  // stays.
  for (const NameAssignment& assignment : assignments) {
    if (assignment.value != nullptr) scan.module_values[assignment.target->id.view()] = assignment.value;
  }
  for (const NameAssignment& assignment : assignments) {
    if (is_constant_binding(settings(), scan, assignment)) {
      findings.push_back(miscased_constant_findings(*assignment.target));
    }
  }
  return findings;
}

}  // namespace velin::rules::miscased_constants
