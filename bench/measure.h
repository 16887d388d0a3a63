// Timing for the benchmark: a clock, alternating rounds of a library path and
// its bare baseline with medians, and the rows of the printed tables.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

// Seconds on the performance counter.
double benchNow();

// One timed run of a path: its seconds, or a negative value when the path
// could not do its work (a library part still missing, a fixture failed).
typedef std::function<double()> TimedRun;

struct Comparison {
    bool ok;        // both paths ran in every round
    double library; // median seconds of one library run
    double bare;    // median seconds of one bare run
    double ratio;   // median over the rounds of library time / bare time
    double lowest;  // the smallest and the largest of those round ratios:
    double highest; // the spread of the ratio
};

// Runs each path once unmeasured, then rounds times each, alternating which
// goes first, and takes the medians. The ratio is taken within each round, so
// that a change in the machine's load between rounds does not enter it.
Comparison compareAlternating(int rounds, const TimedRun &library, const TimedRun &bare);
// One round whose two paths share it: the round itself interleaves them (in
// slices short enough that both see the same state of the machine) and
// reports each path's seconds; false when a path could not do its work.
typedef std::function<bool(double *library, double *bare)> SharedRound;
// Runs round once unmeasured, then rounds times, and takes the medians and
// the ratio within each round as compareAlternating does.
Comparison compareShared(int rounds, const SharedRound &round);
// The median seconds of rounds runs of one path, after one unmeasured run;
// negative on failure.
double medianOf(int rounds, const TimedRun &run);

enum GoalKind {
    TimeAtMost,       // ratio = library time / bare time, lower is better
    ThroughputAtLeast // ratio = bare time / library time, higher is better
};

struct ItemRow {
    std::string item;
    std::string library; // the library path's figure, with its unit
    std::string bare;    // the bare path's figure, with its unit
    double ratio;        // as GoalKind defines it, from the comparison's ratio; negative when not measured
    double lowest;       // the spread of the round ratios, as GoalKind defines them
    double highest;
    GoalKind kind;
    double goal;
    std::string note;    // why it was not measured
};

// A row from a comparison: each median per unit of work (units of it in one
// run), divided by scale and shown with unitName; for a throughput, units per
// second divided by scale.
ItemRow comparisonRow(const char *item, const Comparison &comparison, double units, double scale,
                      const char *unitName, GoalKind kind, double goal);
ItemRow unmeasuredRow(const char *item, GoalKind kind, double goal, const char *note);

struct CostRow {
    std::string cost;
    std::string figure;
};

void printItemTable(const std::vector<ItemRow> &rows);
void printCostTable(const std::vector<CostRow> &rows);
std::string formatFigure(double value, const char *unitName);
