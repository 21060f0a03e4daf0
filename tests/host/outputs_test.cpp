// What a caller receives from both gateways: output shapes and contents,
// task ids, the empty-task bias row, the kernel flag truncation, the
// outputs a prediction stores for fewer requested outputs, and inputs left
// unchanged.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gateway_fixture.h"

namespace quorvel::testhost {
namespace {

using Inputs = std::vector<Array>;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// A failed training is recorded but does not stop the caller: ASSERT_FALSE needs a function
// returning void, and this one returns the outputs. Callers index the result without checking its
// size.
std::vector<Array> trainedOutputs(const std::vector<Task>& tasks) {
    CallResult result = train(trainingInputs(taskList(tasks)));
    EXPECT_FALSE(result.failed) << result.message;
    return result.outputs;
}

// The ASSERT for a null array leaves only this helper; the calling test goes on to its next line.
void expectShape(const Array& array, std::size_t rows, std::size_t cols, const char* what) {
    ASSERT_NE(array, nullptr) << what;
    EXPECT_EQ(array->rows, rows) << what;
    EXPECT_EQ(array->cols, cols) << what;
}

TEST(TrainingOutputs, NoSupportVectorsGiveEmptyOutputsAndEveryBias) {
    // One class per task: no pair of a task can move, so every multiplier stays 0.
    const std::vector<Task> oneClass{{matrix(3, 2, {0, 1, 2, 0, 1, 0}), column({1, 1, 1})},
                                     {empty(0, 2), empty(0, 0)},
                                     {matrix(2, 2, {5, 6, 7, 8}), column({-1, -1})}};
    const std::vector<Array> out = trainedOutputs(oneClass);
    expectShape(out[0], 0, 1, "alpha");
    expectShape(out[1], 0, 1, "svTask");
    // Biases come one per task, the empty second one included, so three rows remain although there
    // is no support vector.
    expectShape(out[2], 3, 1, "bias");
    // Without a row, svX still keeps the feature count of the training data as its width.
    expectShape(out[3], 0, 2, "svX");
    expectShape(out[4], 0, 1, "svY");
    expectShape(out[5], 1, 1, "nSV");
    EXPECT_EQ(out[5]->data[0], 0.0);
}

TEST(TrainingOutputs, SupportVectorsAreTrainingSamplesOfTheirTask) {
    // Checked against the inputs, not against another run: every support row
    // with its label is a sample of the task its id names.
    const std::vector<Task> tasks = smallTasks();
    const std::vector<Array> out = trainedOutputs(tasks);
    const auto count = static_cast<std::size_t>(out[5]->data[0]);
    ASSERT_GT(count, 0u);
    // These four outputs have one row per support vector. The bias (index 2) has one row per task
    // and nSV (index 5) is a single number, so both are left out.
    for (std::size_t k : {0, 1, 3, 4}) EXPECT_EQ(out[k]->rows, count) << "output " << k + 1;
    for (std::size_t r = 0; r < count; ++r) {
        const double id = out[1]->data[r];
        // This must be an ASSERT, because id - 1 indexes tasks below.
        ASSERT_TRUE(id == 1.0 || id == 2.0) << id;
        // Samples run task by task, so sample order shows as ids that never fall from one support
        // vector to the next.
        if (r > 0) {
            EXPECT_LE(out[1]->data[r - 1], id) << "support vectors in sample order";
        }
        EXPECT_GT(out[0]->data[r], 1e-9);
        const Task& task = tasks[static_cast<std::size_t>(id) - 1];
        bool found = false;
        for (std::size_t j = 0; j < task.X->rows; ++j) {
            bool same = task.y->data[j] == out[4]->data[r];
            // Matrices are stored column by column: feature m of row j sits at j + m * rows, so in
            // a task of 5 rows the second feature of row 2 is at 2 + 5 = 7. svX has count rows,
            // hence the other stride. The comparison is exact because a support row must be an
            // unaltered copy of its sample.
            for (std::size_t m = 0; m < 2; ++m) same = same && task.X->data[j + m * task.X->rows] == out[3]->data[r + m * count];
            found = found || same;
        }
        EXPECT_TRUE(found) << "support vector " << r << " is no sample of task " << id;
    }
}

TEST(TrainingOutputs, AnEmptyTaskKeepsItsIdAndAZeroBias) {
    const std::vector<Array> plain = trainedOutputs(smallTasks());
    std::vector<Task> withEmpty = smallTasks();
    // Inserted between the two tasks, so that the former task 2 moves to position 3.
    withEmpty.insert(withEmpty.begin() + 1, {empty(0, 2), empty(0, 0)});
    const std::vector<Array> out = trainedOutputs(withEmpty);

    // The same training, with the second task renumbered 3.
    EXPECT_TRUE(sameBits(out[0], plain[0]));
    EXPECT_TRUE(sameBits(out[3], plain[3]));
    EXPECT_TRUE(sameBits(out[4], plain[4]));
    EXPECT_TRUE(sameBits(out[5], plain[5]));
    // Only the ids of the second task may change: ids 1, 1, 2 become 1, 1, 3.
    std::vector<double> renumbered = plain[1]->data;
    for (double& id : renumbered) id = id == 2.0 ? 3.0 : id;
    EXPECT_TRUE(sameBits(out[1], column(renumbered))) << describe(out[1]);
    // The empty task gets a bias row of exactly 0 between the two biases, which keep their bits.
    EXPECT_TRUE(sameBits(out[2], column({plain[2]->data[0], 0.0, plain[2]->data[1]}))) << describe(out[2]);
}

// Outputs under the small problem with the given kernel type flags.
std::vector<Array> trainedWithFlags(double shared, double task) {
    Inputs inputs = trainingInputs(taskList(smallTasks()));
    inputs[1] = row({shared, task});
    // Input 4 is mu, and the task kernel's term is weighted by 1 / mu, as the score test below
    // recomputes; 0.5 doubles that term.
    inputs[3] = scalar(0.5);
    CallResult result = train(inputs);
    EXPECT_FALSE(result.failed) << result.message;
    return result.outputs;
}

// Compares all six outputs bit by bit, so one differing bit makes two models different. Both
// vectors must hold at least six arrays, since no size is checked.
bool sameModel(const std::vector<Array>& a, const std::vector<Array>& b) {
    for (std::size_t k = 0; k < 6; ++k) {
        if (!sameBits(a[k], b[k])) return false;
    }
    return true;
}

TEST(TrainingOutputs, KernelFlagsTruncateTowardZero) {
    // These two assertions give the loop below its meaning: if a flag had no effect on the model,
    // every comparison there would pass whatever the truncation did.
    ASSERT_FALSE(sameModel(trainedWithFlags(0, 0), trainedWithFlags(1, 0))) << "the shared flag must matter";
    ASSERT_FALSE(sameModel(trainedWithFlags(1, 0), trainedWithFlags(1, 1))) << "the task flag must matter";
    // Each flag must act like its meaning. 0.9 and -0.9 are cut to 0. Every nonzero result acts
    // like 1, which covers -1 as well as nan, the infinities and numbers beyond the int32 range.
    const struct {
        double flag;
        double meaning;
    } flags[] = {{0.9, 0}, {-0.9, 0}, {-0.0, 0}, {1.5, 1}, {-1, 1},           {nan, 1},
                 {inf, 1}, {-inf, 1}, {2147483648.0, 1},   {-2147483649.0, 1}, {-2147483648.0, 1}};
    for (const auto& f : flags) {
        SCOPED_TRACE("flag " + std::to_string(f.flag));
        EXPECT_TRUE(sameModel(trainedWithFlags(f.flag, 0), trainedWithFlags(f.meaning, 0)));
        // The task flag is tried with the shared flag at 1, the setting in which the assertion
        // above showed that it matters.
        EXPECT_TRUE(sameModel(trainedWithFlags(1, f.flag), trainedWithFlags(1, f.meaning)));
    }
}

TEST(TrainingOutputs, InputsAreLeftUnchanged) {
    const Inputs inputs = trainingInputs(taskList(smallTasks()));
    // Built by a second call, because copying the vector would copy shared pointers and compare
    // each array with itself.
    const Inputs copies = trainingInputs(taskList(smallTasks()));
    ASSERT_FALSE(train(inputs).failed);
    for (std::size_t k = 1; k < 5; ++k) EXPECT_TRUE(sameBits(inputs[k], copies[k]));
    // The first input is the task struct; its matrices lie in its fields, so they are compared one
    // by one.
    for (std::size_t f = 0; f < inputs[0]->fieldValues.size(); ++f) {
        EXPECT_TRUE(sameBits(inputs[0]->fieldValues[f], copies[0]->fieldValues[f]));
    }
}

// Trains on smallTasks, then predicts on test.
CallResult predictOn(const std::vector<Task>& test, int nlhs = 2) {
    const Inputs training = trainingInputs(taskList(smallTasks()));
    // The model always comes from smallTasks, whatever test holds, and the training inputs go in
    // along with it. The training itself is not checked here.
    return predict(predictionInputs(taskList(test), training, train(training).outputs), nlhs);
}

TEST(PredictionOutputs, LabelsAndTaskIdsInSampleOrderAndTheErrorRate) {
    const std::vector<Task> tasks = smallTasks();
    const CallResult result = predictOn(tasks);
    ASSERT_FALSE(result.failed) << result.message;
    // Nine rows, 5 from the first task and 4 from the second; column one holds labels, column two
    // task ids.
    expectShape(result.outputs[0], 9, 2, "pred");
    expectShape(result.outputs[1], 1, 1, "err");
    const std::vector<double>& pred = result.outputs[0]->data;
    double errors = 0;
    std::size_t i = 0;
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        for (std::size_t j = 0; j < tasks[t].X->rows; ++j, ++i) {
            EXPECT_TRUE(pred[i] == 1.0 || pred[i] == -1.0) << pred[i];
            // The second column starts at index 9, after the nine labels.
            EXPECT_EQ(pred[9 + i], static_cast<double>(t + 1));
            errors += pred[i] != tasks[t].y->data[j] ? 1 : 0;
        }
    }
    // Exact equality holds because both sides are a whole number of errors divided once by 9.
    EXPECT_EQ(result.outputs[1]->data[0], errors / 9);
}

// A test task is matched to the model's task at the same position in the list, so dropping or
// emptying other tasks must not alter its labels.
TEST(PredictionOutputs, TasksMeetTheModelByPosition) {
    const CallResult full = predictOn(smallTasks());
    ASSERT_FALSE(full.failed) << full.message;
    const std::vector<double>& all = full.outputs[0]->data;

    // Only the first task: its rows as in the full prediction.
    const CallResult first = predictOn({smallTasks()[0]});
    ASSERT_FALSE(first.failed) << first.message;
    // Five labels of task 1, then its id five times, in column order.
    EXPECT_TRUE(sameBits(first.outputs[0], matrix(5, 2, {all[0], all[1], all[2], all[3], all[4], 1, 1, 1, 1, 1})));

    // An empty first task: the second keeps id 2 and its predictions.
    const CallResult second = predictOn({{empty(0, 2), empty(0, 0)}, smallTasks()[1]});
    ASSERT_FALSE(second.failed) << second.message;
    // all[5] to all[8] are the labels of the second task, which follow the five of the first.
    EXPECT_TRUE(sameBits(second.outputs[0], matrix(4, 2, {all[5], all[6], all[7], all[8], 2, 2, 2, 2})))
        << describe(second.outputs[0]);
}

TEST(PredictionOutputs, StoresOnlyTheRequestedOutputs) {
    const CallResult both = predictOn(smallTasks(), 2);
    ASSERT_FALSE(both.failed) << both.message;
    for (int nlhs : {0, 1}) {
        SCOPED_TRACE("nlhs " + std::to_string(nlhs));
        const CallResult result = predictOn(smallTasks(), nlhs);
        ASSERT_FALSE(result.failed) << result.message;
        EXPECT_FALSE(result.wroteBeyondOutputs);
        EXPECT_EQ(result.strayMatrices, 0u);
        EXPECT_EQ(result.outstanding, 0u);
        // With nlhs 0 there is still one output, since MATLAB leaves room for plhs[0] even when
        // the caller asks for none.
        ASSERT_EQ(result.outputs.size(), 1u);
        EXPECT_TRUE(sameBits(result.outputs[0], both.outputs[0]));
    }
}

TEST(PredictionOutputs, ScoresAreTheDecisionValuesWhoseSignsGiveTheLabels) {
    // Linear kernels, mu = 2: each value recomputed here from the six
    // outputs, in the documented grouping and order, must match bit for bit.
    const std::vector<Task> tasks = smallTasks();
    // In order: tasks, kernel types (0 is linear), widths, mu and C.
    const Inputs training{taskList(tasks), row({0, 0}), row({1, 1}), scalar(2), scalar(10)};
    const CallResult trained = train(training);
    ASSERT_FALSE(trained.failed) << trained.message;
    const std::vector<Array>& m = trained.outputs;
    const Inputs inputs = predictionInputs(taskList(tasks), training, m);
    const CallResult two = predict(inputs, 2);
    const CallResult three = predict(inputs, 3);
    ASSERT_FALSE(three.failed) << three.message;
    ASSERT_EQ(three.outputs.size(), 3u);
    // Asking for the scores must not disturb the two outputs before them.
    EXPECT_TRUE(sameBits(three.outputs[0], two.outputs[0]));
    EXPECT_TRUE(sameBits(three.outputs[1], two.outputs[1]));
    expectShape(three.outputs[2], 9, 1, "scores");
    const auto count = static_cast<std::size_t>(m[5]->data[0]);
    ASSERT_GT(count, 0u);
    const double* alpha = m[0]->data.data();
    const double* svY = m[4]->data.data();
    std::size_t i = 0;
    double errors = 0;
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        for (std::size_t r = 0; r < tasks[t].X->rows; ++r, ++i) {
            const std::vector<double>& X = tasks[t].X->data;
            const std::size_t rows = tasks[t].X->rows;
            double f = 0;
            for (std::size_t j = 0; j < count; ++j) {
                const double k = X[r] * m[3]->data[j] + X[r + rows] * m[3]->data[j + count];
                // Floating-point sums and products depend on grouping, so regrouping this line or
                // the next can change the last bit and fail the comparison below.
                f = f + k * (alpha[j] * svY[j]);
                // Support vectors of the row's own task count a second time, weighted by 1 / mu.
                // With k = 4, alpha 0.5 and label -1, the shared term adds -2 and this one -1.
                if (m[1]->data[j] == static_cast<double>(t + 1)) f = f + k * (((1 / 2.0) * alpha[j]) * svY[j]);
            }
            // The bias comes last; adding it earlier would round differently.
            f = f + m[2]->data[t];
            const double score = three.outputs[2]->data[i];
            EXPECT_TRUE(sameBits(scalar(score), scalar(f))) << "row " << i << ": " << score << " vs " << f;
            // A score of exactly 0 gets label -1.
            EXPECT_EQ(three.outputs[0]->data[i], score > 0 ? 1.0 : -1.0) << "row " << i;
            const double y = tasks[t].y->data[r];
            // An error needs a score and a label of opposite signs, so a score of exactly 0 counts
            // as none.
            errors += (score > 0 && y < 0) || (score < 0 && y > 0) ? 1 : 0;
        }
    }
    EXPECT_EQ(three.outputs[1]->data[0], errors / 9);
    const CallResult none = predict(predictionInputs(taskList({}), training, m), 3);
    ASSERT_FALSE(none.failed) << none.message;
    expectShape(none.outputs[2], 0, 1, "scores of no rows");
}

TEST(PredictionOutputs, InputFiveIsNotRead) {
    const Inputs training = trainingInputs(taskList(smallTasks()));
    const Inputs inputs = predictionInputs(taskList(smallTasks()), training, train(training).outputs);
    const CallResult reference = predict(inputs);
    ASSERT_FALSE(reference.failed) << reference.message;
    // Odd values of C must neither raise an error nor change a bit of the prediction.
    for (double C : {nan, -1.0, 0.0, inf}) {
        // Copies only the pointers; replacing slot 4 leaves inputs intact for the next round.
        Inputs changed = inputs;
        changed[4] = scalar(C);
        const CallResult result = predict(changed);
        ASSERT_FALSE(result.failed) << result.message;
        EXPECT_TRUE(sameBits(result.outputs[0], reference.outputs[0]));
        EXPECT_TRUE(sameBits(result.outputs[1], reference.outputs[1]));
    }
}

TEST(PredictionOutputs, EmptyTestListGivesAnEmptyPrediction) {
    const CallResult result = predictOn({});
    ASSERT_FALSE(result.failed) << result.message;
    expectShape(result.outputs[0], 0, 2, "pred");
    // The error output stays 1 by 1 even without a test row; its value is left open here.
    expectShape(result.outputs[1], 1, 1, "err");
}

TEST(PredictionOutputs, InputsAreLeftUnchanged) {
    const Inputs training = trainingInputs(taskList(smallTasks()));
    const std::vector<Array> model = train(training).outputs;
    const Inputs inputs = predictionInputs(taskList(smallTasks()), training, model);
    Inputs copies;
    // Copies the array itself, not the pointer, so a write to an input's data would show up as a
    // difference.
    for (const Array& input : inputs) copies.push_back(std::make_shared<mxArray>(*input));
    ASSERT_FALSE(predict(inputs).failed);
    // The task struct at index 0 is skipped: its copy holds pointers to the same field arrays.
    for (std::size_t k = 1; k < inputs.size(); ++k) EXPECT_TRUE(sameBits(inputs[k], copies[k])) << "input " << k + 1;
}

}  // namespace
}  // namespace quorvel::testhost
