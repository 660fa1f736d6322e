#pragma once
// Load benchmarks that compare like with like: every side (ours, a peer, a
// limit) loads in fresh processes of its own, the sides take turns, and each
// process reports its first load (cold: nothing in the heap or the page
// tables yet) apart from the loads after it (warm: the steady state).

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

// What one fresh process measured.
struct ProcessFigures {
  double coldSeconds = 0;
  double warmSeconds = 0;  // the median of the loads after the first; 0 without any
  std::map<std::string, double> values;
};

// In the child: one line per load, in order, and one per named value.
void print_load_seconds(double seconds);
void print_value(const std::string& name, double value);

struct Side {
  std::string name;
  std::vector<std::string> arguments;  // for the fresh process: side KIND PATH LOADS
};

// In the child: whether its command line is `side KIND PATH LOADS`, and the
// run of the side named KIND with PATH and LOADS: 0, or 2 for a kind it does
// not know.
using SideRun = std::function<void(const std::string& path, int loads)>;
bool is_side_command(int argc, char** argv);
int run_side_command(int argc, char** argv, const std::map<std::string, SideRun>& sides);

// Every side `repeats` times; in each round the sides go in turn, the first
// one moving on by one from round to round. Every round's figures, by side.
std::map<std::string, std::vector<ProcessFigures>> run_sides(const std::vector<Side>& sides,
                                                             int repeats);

double median(std::vector<double> values);
// The median of a value the processes reported, over those that did.
double median_value(const std::vector<ProcessFigures>& runs, const std::string& name);
// Seconds per process, cold or warm, of one side's runs.
std::vector<double> cold_seconds(const std::vector<ProcessFigures>& runs);
std::vector<double> warm_seconds(const std::vector<ProcessFigures>& runs);
// Round by round, how many times faster `ours` was than `peer`.
std::vector<double> speedups(const std::vector<double>& ours, const std::vector<double>& peer);

// BENCH <name> <value> <unit>
void report(const std::string& name, double value, const char* unit);
// The median of a ratio over the rounds, and its lowest and highest value as
// <name>_min and <name>_max, so a reader sees how much the rounds differed.
void report_spread(const std::string& name, const std::vector<double>& values, const char* unit);

}  // namespace bench
