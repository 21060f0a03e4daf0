// The fast solver's table: its training times on one thread and on every
// core beside the exact core and LIBSVM (C-SVC on single-task problems, the
// precomputed multi-task Gram matrix on the others), its dual objective
// against a tight-tolerance run, its test labels against that run's, and
// its memory against the cache cap plus the samples.
#pragma once

#include <string>

namespace quorvel::bench {

struct FastTableOptions {
    bool quick = false;         // a seconds-long subset
    bool profile = false;       // train the chosen problems once each, in this process
    std::string only;           // problems whose name holds this text
    double exactSeconds = 150;  // cap of each exact-core training
};

// Prints the table and the summary of the targets; 0 when every run ended.
int runFastTable(const FastTableOptions& options);

}  // namespace quorvel::bench
