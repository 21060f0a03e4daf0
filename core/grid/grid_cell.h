// The solver of one cell of a grid: one fold's training problem at one (C,
// mu), read from the kept kernel values, started from the neighbouring
// cell's solution.
//
// The dual and the method are the fast solver's (fast_solver.h): minimise
// 1/2 a'Qa - e'a over 0 <= a <= C with one equality constraint per task,
// Q(i, k) = y_i y_k (Ks(i, k) + [t_i == t_k] Kt(i, k) / mu); in every task
// i maximises -y_i G_i over I_up and j the second-order gain over I_low
// (LIBSVM's WSS 3), the task of the largest gain is stepped, and the cell
// ends when in every task the maximal violation is within the tolerance:
// the fast solver's stopping rule, so the cell's model is the optimum a
// cold training reaches, within the tolerance. What differs is where Q
// comes from: the kept values, each entry a gather from one kept row, so
// that the gradient of the shrunk positions is rebuilt from them.
//
// A cell is stepped on one thread, its sums running in ascending order and
// its ties going to the lower position, the lower task first: its result
// depends on its inputs alone, never on the thread that runs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "allocator.h"
#include "fold_problem.h"
#include "kept_kernels.h"

namespace quorvel {

// How a cell starts from the last one of its chain: its multipliers moved
// into the new box by scaling (those at the old C to the new C, the others
// by C_new / C_old, which keeps every task's sum of y a at 0), or kept as
// they are where the box grows (clipped; where it shrinks they are scaled,
// as cutting them would move the sums of y a, which no pair step brings
// back), or from zero, as a training on its own.
enum class WarmStart { scaled, clipped, cold };

// A task's maximal violation: max over I_up of -y G (up the first position
// attaining it) plus max over I_low of y G; unordered when a NaN is among
// the gradients.
struct GroupScan {
    double upMax = -std::numeric_limits<double>::infinity();
    double lowMax = -std::numeric_limits<double>::infinity();
    int32_t up = -1;
    bool unordered = false;
    bool within(double tolerance) const { return !unordered && upMax + lowMax <= tolerance; }
};

// What a rebuild of the gradient interrupted, to be done once it is whole.
enum class CellPending : uint8_t { none, shrinkPass, selectAgain };

struct CellSolver {
    const KeptKernels* kept = nullptr;
    const FoldProblem* problem = nullptr;
    double tolerance = 1e-3;
    WarmStart warmStart = WarmStart::clipped;
    double C = 0.0;        // 0 before the first cell
    double invMu = 0.0;    // 1 / mu
    double* labels = nullptr;    // trainCount: y of each training position
    double* alpha = nullptr;     // trainCount
    double* gradient = nullptr;  // trainCount: G = Qa - e
    double* diagonal = nullptr;  // trainCount: Q(p, p)
    GroupScan* scans = nullptr;  // groupCount: each task's violation, valid while scansFresh
    bool scansFresh = false;     // the last update scanned the gradient as it is now
    bool shrinking = true;       // bound positions no selection can pick set aside, as the fast solver does
    int32_t* active = nullptr;   // trainCount: the active positions, ascending
    int32_t* groupActive = nullptr;  // groupCount + 1: each task's first place in active
    int32_t activeCount = 0;
    int64_t shrinkCounter = 0;
    bool unshrunk = false;       // the gradient was made whole near the end
    int32_t rebuildNext = -1;    // the next position of a gradient rebuild under way; -1: none
    CellPending pending = CellPending::none;
    int64_t iterations = 0;      // pair updates of the current cell
};

bool obtainCell(const KeptKernels& kept, const FoldProblem& problem, double tolerance, const Allocator& allocator,
                CellSolver& cell);
void releaseCell(const Allocator& allocator, CellSolver& cell);

// Moves the solver to the cell (C, mu): alpha from the last cell's as
// warmStart says (zero for the first cell). The gradient is rebuilt from
// the kept values Returns the work done (entries of Q formed).
int64_t startCell(CellSolver& cell, double C, double mu);

enum class CellStep { stepped, rebuilding, converged, stuck };
// One pair update (stepped); or a part of a gradient rebuild, until work
// reaches budget (rebuilding: nothing else changed); converged (nothing
// changed) when every task is within the tolerance on every position;
// stuck when a task violates it yet offers no pair (a NaN among its
// gradients). work gets the entries of Q formed and scanned and the kernel
// rows a lane computed (rowWork each). The sequence of states does not
// depend on budget.
CellStep stepCell(CellSolver& cell, ColumnLane* lane, int64_t& work, int64_t budget);

// What a finished cell reports.
struct CellReport {
    double objective = 0.0;   // sum(a) - 1/2 a'Qa
    double maxViolation = 0.0;
};

// The cell's biases (taskBias[t - 1], 0 for a task without training rows;
// taskCount of them), its objective, and the decision value of every
// held-out row (values[q] for problem.test[q]): the ascending sum over the
// training positions p with a_p > 0 of Ks(h, p) * (a_p * y_p) and, where p
// belongs to h's task, Kt(h, p) * (((1 / mu) * a_p) * y_p), then the bias
// of h's task, as prediction groups it.
CellReport finishCell(const CellSolver& cell, ColumnLane* lane, std::size_t taskCount, double* taskBias,
                      double* values, int64_t& work);

}  // namespace quorvel
