// A sample of the standard library of the python3 on PATH, as chosen by
// syntax/oracle/stdlib_sample.py (every n-th file; VELIN_FULL_CORPUS=1 takes every file).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velin::testing {

struct StdlibSample {
  std::string root;                // the standard library's directory; empty without python3
  std::string minor;               // the interpreter's minor version
  std::vector<std::string> files;  // the sampled files the interpreter compiles
};

/// Runs `script` (the sampler, relative to the test's working directory) over every
/// `every`-th file, or every file when VELIN_FULL_CORPUS is set.
inline StdlibSample stdlib_sample(const std::string& script, int every) {
  const bool full = std::getenv("VELIN_FULL_CORPUS") != nullptr;
  const std::string command = "python3 " + script + " " + std::to_string(full ? 1 : every) + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    if (pclose(pipe) != 0) out.clear();
  }
  StdlibSample sample;
  std::istringstream lines(out);
  std::getline(lines, sample.root);
  std::getline(lines, sample.minor);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() >= 2 && line[0] == '+') sample.files.push_back(line.substr(1));
  }
  return sample;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

}  // namespace velin::testing
