/*
 * Both ends of a small text protocol between benchmark processes, and the statistics on its
 * results. A child started with the side command runs one side, which prints "load" and "value"
 * lines; the parent's run_sides starts those children in turn and parses each one's lines into a
 * ProcessFigures. The remaining functions reduce the runs to medians and ratios and print them as
 * BENCH lines.
 */
#include "load_runs.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "fresh_process.hpp"

namespace bench {

void print_load_seconds(double seconds) { std::printf("load %.9f\n", seconds); }

void print_value(const std::string& name, double value) {
  std::printf("value %s %.9g\n", name.c_str(), value);
}

// Five arguments: the program, "side", the side's name, its path and its load count.
bool is_side_command(int argc, char** argv) { return argc == 5 && std::string(argv[1]) == "side"; }

int run_side_command(int argc, char** argv, const std::map<std::string, SideRun>& sides) {
  if (!is_side_command(argc, argv)) return 2;
  const auto side = sides.find(argv[2]);
  if (side == sides.end()) {
    std::fprintf(stderr, "bench: no side %s\n", argv[2]);
    // A nonzero exit makes run_fresh_process in the parent stop the whole benchmark.
    return 2;
  }
  side->second(argv[3], std::atoi(argv[4]));
  return 0;
}

namespace {

ProcessFigures parse_figures(const std::vector<std::string>& lines) {
  ProcessFigures figures;
  std::vector<double> loads;
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "load") {
      double seconds = 0;
      words >> seconds;
      loads.push_back(seconds);
    } else if (kind == "value") {
      std::string name;
      double value = 0;
      words >> name >> value;
      // A name printed twice keeps its last value.
      figures.values[name] = value;
    }
  }
  if (loads.empty()) {
    std::fprintf(stderr, "bench: a fresh process reported no load\n");
    std::exit(1);
  }
  // Loads of 5, 2, 4 and 3 seconds give a cold figure of 5 and a warm one of 3, the median of the
  // rest. With a single load, warmSeconds is not assigned.
  figures.coldSeconds = loads.front();
  if (loads.size() > 1) figures.warmSeconds = median({loads.begin() + 1, loads.end()});
  return figures;
}

}  // namespace

std::map<std::string, std::vector<ProcessFigures>> run_sides(const std::vector<Side>& sides,
                                                             int repeats) {
  std::map<std::string, std::vector<ProcessFigures>> runs;
  for (int round = 0; round < repeats; ++round) {
    for (std::size_t turn = 0; turn < sides.size(); ++turn) {
      // Each round starts one side later, so no side always runs first: with three sides, round 1
      // runs them as 1, 2, 0.
      const Side& side = sides[(turn + static_cast<std::size_t>(round)) % sides.size()];
      runs[side.name].push_back(parse_figures(run_fresh_process(side.arguments)));
    }
  }
  return runs;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs that never printed the name are left out, and 0 comes back when none did.
double median_value(const std::vector<ProcessFigures>& runs, const std::string& name) {
  std::vector<double> values;
  for (const ProcessFigures& run : runs) {
    if (const auto found = run.values.find(name); found != run.values.end()) {
      values.push_back(found->second);
    }
  }
  return median(values);
}

std::vector<double> cold_seconds(const std::vector<ProcessFigures>& runs) {
  std::vector<double> seconds;
  for (const ProcessFigures& run : runs) seconds.push_back(run.coldSeconds);
  return seconds;
}

std::vector<double> warm_seconds(const std::vector<ProcessFigures>& runs) {
  std::vector<double> seconds;
  for (const ProcessFigures& run : runs) seconds.push_back(run.warmSeconds);
  return seconds;
}

// Pairs the sides by round, as run_sides appends one run per side each round. A peer at 4 seconds
// against ours at 2 gives 2, so above 1 means ours was faster.
std::vector<double> speedups(const std::vector<double>& ours, const std::vector<double>& peer) {
  std::vector<double> ratios;
  for (std::size_t round = 0; round < ours.size() && round < peer.size(); ++round) {
    if (ours[round] > 0) ratios.push_back(peer[round] / ours[round]);
  }
  return ratios;
}

void report(const std::string& name, double value, const char* unit) {
  std::printf("BENCH %s %.3f %s\n", name.c_str(), value, unit);
}

void report_spread(const std::string& name, const std::vector<double>& values, const char* unit) {
  report(name, median(values), unit);
  // An empty list has no smallest or largest element to dereference, so only the median's 0 is
  // reported.
  if (values.empty()) return;
  report(name + "_min", *std::min_element(values.begin(), values.end()), unit);
  report(name + "_max", *std::max_element(values.begin(), values.end()), unit);
}

}  // namespace bench
