#include "testing/golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velin::testing {
namespace {

constexpr std::string_view kHeader = "=== ";

struct Section {
  std::string name;
  bool no_eol = false;
  std::string content;
};

bool update_requested() {
  const char* v = std::getenv("VELIN_UPDATE_GOLDEN");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Appends a section; content that does not end in "\n" gets one added and the `no-eol` flag.
void render_section(std::string& out, std::string_view name, std::string_view content) {
  out += kHeader;
  out += name;
  bool no_eol = !content.empty() && content.back() != '\n';
  if (no_eol) out += " no-eol";
  out += '\n';
  out += content;
  if (no_eol) out += '\n';
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += "  " + s + "\n";
  return out;
}

}  // namespace

Result<GoldenCase> parse_golden_case(std::string_view text) {
  GoldenCase c;
  std::vector<Section> sections;
  std::string description;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(pos, end - pos);
    if (line.starts_with(kHeader)) {
      std::string_view head = line.substr(kHeader.size());
      while (!head.empty() && (head.back() == '\n' || head.back() == '\r')) head.remove_suffix(1);
      Section s;
      size_t sp = head.find(' ');
      s.name = std::string(head.substr(0, sp));
      if (sp != std::string_view::npos) {
        std::string_view flags = head.substr(sp + 1);
        if (flags != "no-eol")
          return Error::message("unknown flag `" + std::string(flags) + "` on section `" + s.name + "`");
        s.no_eol = true;
      }
      for (const auto& prior : sections)
        if (prior.name == s.name) return Error::message("section `" + s.name + "` appears twice");
      sections.push_back(std::move(s));
    } else if (sections.empty()) {
      description += line;
    } else {
      sections.back().content += line;
    }
    pos = end;
  }
  c.description = std::move(description);
  bool has_input = false;
  for (auto& s : sections) {
    if (s.no_eol) {
      if (s.content.empty() || s.content.back() != '\n')
        return Error::message("section `" + s.name + "` is marked no-eol but has no final newline");
      s.content.pop_back();
    }
    if (s.name == "path") {
      auto lines = split_lines(s.content);
      if (lines.size() != 1 || lines[0].empty()) return Error::message("section `path` must be one line");
      c.path = lines[0];
    } else if (s.name == "config") {
      c.config = std::move(s.content);
    } else if (s.name == "select") {
      std::vector<std::string> names;
      for (std::string& line : split_lines(s.content)) {
        if (!line.empty()) names.push_back(std::move(line));
      }
      if (names.empty()) return Error::message("section `select` names no rule");
      c.select = std::move(names);
    } else if (s.name == "input") {
      c.input = std::move(s.content);
      has_input = true;
    } else if (s.name == "output") {
      c.output = std::move(s.content);
    } else if (s.name == "findings") {
      c.findings = split_lines(s.content);
      c.has_findings_section = true;
    } else {
      return Error::message("unknown section `" + s.name + "`");
    }
  }
  if (!has_input) return Error::message("case has no `input` section");
  return c;
}

std::string render_golden_case(const GoldenCase& c) {
  std::string out = c.description;
  if (c.path != "case.py") render_section(out, "path", c.path + "\n");
  if (!c.config.empty()) render_section(out, "config", c.config);
  if (c.select) render_section(out, "select", join_lines(*c.select));
  render_section(out, "input", c.input);
  if (c.output) render_section(out, "output", *c.output);
  if (c.has_findings_section || !c.findings.empty()) render_section(out, "findings", join_lines(c.findings));
  return out;
}

Result<GoldenCase> read_golden_case(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error::from_errno("failed to open file `" + file.string() + "`");
  std::ostringstream buf;
  buf << in.rdbuf();
  auto parsed = parse_golden_case(buf.str()).context("reading case file `" + file.string() + "`");
  if (!parsed.ok()) return parsed;
  parsed->file = file;
  return parsed;
}

std::vector<std::filesystem::path> golden_case_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".case") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void check_golden_case(const GoldenCase& c, const GoldenHooks& hooks) {
  SCOPED_TRACE(c.file.empty() ? std::string("(in-memory case)") : c.file.string());
  if (hooks.parse_error) {
    if (auto err = hooks.parse_error(c, c.input)) ADD_FAILURE() << "input does not parse: " << *err;
  }
  auto first = hooks.run(c, c.input);
  if (!first.ok()) {
    ADD_FAILURE() << "formatting the input failed: " << first.error().to_string();
    return;
  }
  bool output_ok = first->output == c.expected_output();
  bool findings_ok = first->findings == c.findings;
  EXPECT_TRUE(output_ok) << "output differs\n--- expected\n"
                         << c.expected_output() << "--- actual\n"
                         << first->output << "---";
  EXPECT_TRUE(findings_ok) << "findings differ\nexpected:\n"
                           << join(c.findings) << "actual:\n"
                           << join(first->findings);
  if (hooks.parse_error) {
    if (auto err = hooks.parse_error(c, first->output)) ADD_FAILURE() << "output does not parse: " << *err;
  }
  auto second = hooks.run(c, first->output);
  if (!second.ok()) {
    ADD_FAILURE() << "formatting the output again failed: " << second.error().to_string();
  } else {
    EXPECT_EQ(second->output, first->output) << "output is not a fixed point: a second run changes it";
  }
  if ((!output_ok || !findings_ok) && update_requested() && !c.file.empty()) {
    GoldenCase updated = c;
    updated.output = first->output == c.input ? std::nullopt : std::optional<std::string>(first->output);
    updated.findings = first->findings;
    updated.has_findings_section = !first->findings.empty();
    // Through a temporary file and a rename, so an interrupted update never leaves half a case.
    std::filesystem::path temporary = c.file;
    temporary += ".update";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << render_golden_case(updated);
    }
    std::error_code ec;
    std::filesystem::rename(temporary, c.file, ec);
    if (ec) ADD_FAILURE() << "could not update `" << c.file.string() << "`: " << ec.message();
  }
}

void check_golden_file(const std::filesystem::path& file, const GoldenHooks& hooks) {
  auto c = read_golden_case(file);
  if (!c.ok()) {
    ADD_FAILURE() << c.error().to_string();
    return;
  }
  check_golden_case(*c, hooks);
}

}  // namespace velin::testing
