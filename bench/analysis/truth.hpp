#pragma once
// Scoring against known answers, shared by the analysis benchmarks: matching
// found times to true ones within a tolerance, and reading peers' logs.
#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "util/subprocess.hpp"

namespace bench::truth {

struct Match {
  size_t found = 0, truth = 0, hits = 0;
  double precision() const { return found ? static_cast<double>(hits) / found : (truth ? 0 : 1); }
  double recall() const { return truth ? static_cast<double>(hits) / truth : 1; }
  double f() const {
    const double p = precision(), r = recall();
    return p + r > 0 ? 2 * p * r / (p + r) : 0;
  }
};

// Each true time is matched by at most one found time within `tolerance`.
inline Match match(const std::vector<double>& found, const std::vector<double>& truth, double tolerance) {
  Match m{found.size(), truth.size(), 0};
  std::vector<bool> used(truth.size());
  for (double b : found)
    for (size_t i = 0; i < truth.size(); ++i)
      if (!used[i] && std::fabs(b - truth[i]) <= tolerance) {
        used[i] = true;
        ++m.hits;
        break;
      }
  return m;
}

inline std::string output_of(std::vector<std::string> argv, bool with_stderr) {
  kavra::SubprocessOptions o;
  o.argv = std::move(argv);
  auto r = kavra::run_subprocess(std::move(o));
  if (!r) return {};
  return with_stderr ? r->err + r->out : r->out;
}

inline std::vector<double> numbers_after(const std::string& text, const std::string& key) {
  std::vector<double> out;
  std::regex pattern(key + "\\s*([-0-9.]+)");
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    out.push_back(std::stod((*it)[1]));
  return out;
}

}  // namespace bench::truth
