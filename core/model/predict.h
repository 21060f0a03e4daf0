// Prediction: labels and error rate of test samples under a trained model.
#pragma once

#include <cstdint>

#include "kernels.h"
#include "model.h"
#include "samples.h"
#include "thread_team.h"

namespace quorvel {

// For test sample i of task t the decision value is the ascending sum over
// every support vector j of Ks(i,j) * (alpha_j * y_j) and, where j belongs
// to task t, Kt(i,j) * (((1/mu) * alpha_j) * y_j), plus the bias of task t.
// Writes predictedLabels[i] = +1 when the value is positive, else -1.
// Returns the error rate: samples whose value has the sign opposite to their
// label (strictly; a zero or NaN value or label is never an error) over N.
// Requires: every test task id has a bias, test rows have model.dimension
// features. Changes none of its inputs.
// The decision value of one test row of the given task.
double predictionValue(const double* row, int32_t task, const KernelSetup& kernels, const Model& model);

// The rows are labelled on up to threads threads (thread_team.h), the same
// bits for every count; pieceWork as ThreadTeam's.
double predictLabels(const SampleSet& test, const KernelSetup& kernels, const Model& model,
                     int32_t* predictedLabels, int32_t threads = 1, int64_t pieceWork = minimumPieceWork);

// The decision value of every test row: values[i] is predictionValue of row
// i of its task, the same bits, always the exact sum (no enclosure stands in
// for it), so its sign is the sign predictLabels settles.
// The rows are summed on up to threads threads, the same bits for every
// count; pieceWork as ThreadTeam's.
// Requires: as predictLabels; values holds test.sampleCount doubles.
void decisionValues(const SampleSet& test, const KernelSetup& kernels, const Model& model, double* values,
                    int32_t threads = 1, int64_t pieceWork = minimumPieceWork);

// The labels and error rate of predictLabels from the decision values
// (decisionValues'): +1 where the value is positive, else -1, an error
// where the sign is opposite to the label. The same labels and rate, bit
// for bit, without the enclosures, for a call that forms the values anyway.
double labelsOfValues(const SampleSet& test, const double* values, int32_t* predictedLabels);

// The same over count rows of any order and tasks: values[i] is
// predictionValue(rows[i], tasks[i]).
void decisionValuesOfRows(const double* const* rows, const int32_t* tasks, int64_t count, const KernelSetup& kernels,
                          const Model& model, double* values, int32_t threads = 1,
                          int64_t pieceWork = minimumPieceWork);

}  // namespace quorvel
