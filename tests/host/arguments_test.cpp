// Argument checks of both gateways: the fixed messages in their documented
// order, and the checks that keep calls outside the caller limits from
// reading or writing outside the arrays involved. Each rejected call must
// store no output and obtain no working memory.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gateway_fixture.h"

namespace quorvel::testhost {
namespace {

using Class = mxArray::Class;
using Inputs = std::vector<Array>;

// 2147483648, the smallest count that an int32 cannot hold. The shift is done in std::size_t,
// since shifting an int that far would not give this value.
constexpr std::size_t beyondInt32 = std::size_t{1} << 31;
constexpr std::size_t int32Max = beyondInt32 - 1;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The inputs are a function, not a list, so each case builds its arrays when it runs. Nothing is
// shared between cases, and the cost and any failure of building them fall inside the test. nlhs
// is the number of outputs the call asks for.
struct RejectCase {
    std::string name;
    std::function<Inputs()> inputs;
    int nlhs;
    std::string message;
};

void expectRejected(const RejectCase& c, const CallResult& result) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.message, c.message);
    // rfind with start 0 can match at position 0 alone, so this tests the prefix without searching
    // the rest of the identifier.
    EXPECT_EQ(result.identifier.rfind("quorvel:", 0), 0u) << "raised without a quorvel identifier";
    EXPECT_FALSE(result.foreignException);
    // Looks at the requests made, not at what is still held: memory obtained and given back before
    // the message would fail too. All argument checks therefore have to come before the first
    // allocation.
    EXPECT_TRUE(result.requests.empty()) << "a rejected call obtained working memory";
    for (const Array& output : result.outputs) EXPECT_EQ(output, nullptr);
}

// The five inputs are the task list, type flags, widths, mu and C, in this order. The other
// builders start from this call and spoil one thing, so a rejection can be put down to that
// change.
Inputs validTraining() { return trainingInputs(taskList(smallTasks())); }

// A prediction call over smallTasks with its trained model.
Inputs validPrediction() {
    // The same inputs serve the training and the prediction call, so kernels and parameters match
    // the model. Every call of this function trains the model again.
    const Inputs training = validTraining();
    return predictionInputs(taskList(smallTasks()), training, train(training).outputs);
}

// The first count inputs of a valid call, padded with zeros.
Inputs resized(Inputs inputs, std::size_t count) {
    while (inputs.size() < count) inputs.push_back(scalar(0));
    // The loop above has already filled up a short list, so this cuts at most. Growing through
    // resize alone would append null arrays instead of zeros.
    inputs.resize(count);
    return inputs;
}

// The valid training call with task `task` (0-based) replaced.
Inputs trainingWithTask(std::size_t task, Task replacement) {
    std::vector<Task> tasks = smallTasks();
    // at throws for an index past the list, so a mistyped task number fails the test instead of
    // writing outside the vector.
    tasks.at(task) = std::move(replacement);
    return trainingInputs(taskList(tasks));
}

Inputs trainingWithTasks(std::vector<Task> tasks) { return trainingInputs(taskList(tasks)); }

// position counts from 1, as the messages do: position 2 replaces inputs[1], the type flags.
Inputs trainingWithInput(std::size_t position, Array value) {
    Inputs inputs = validTraining();
    inputs.at(position - 1) = std::move(value);
    return inputs;
}

// The partner field comes from the valid first task, with 5 rows, so replacements that should fail
// on class alone are given as 5 by 2. Another row count could trip the check on labels as well.
Task firstTaskX(Array X) { return {std::move(X), smallTasks()[0].y}; }
Task firstTaskY(Array y) { return {smallTasks()[0].X, std::move(y)}; }

// Each case expects one exact message. Where a call has several faults the message also fixes the
// order of the checks: 4 inputs with 5 outputs must complain about the inputs, and 1 output with a
// numeric first input about the outputs. Changing that order in the gateway breaks these cases.
std::vector<RejectCase> trainingRejects() {
    const std::string xMustBeDouble = "Field \"X\" of task 1 must be a real double matrix.";
    const std::string yMustBeDouble = "Field \"y\" of task 1 must be a real double array.";
    const std::string labels1 = "Labels of task 1 must be -1 or +1.";
    return {
        // The fixed checks, in their order: inputs, then outputs, then structure.
        {"4 inputs, 5 outputs", [] { return resized(validTraining(), 4); }, 5, "5 inputs required."},
        {"6 inputs", [] { return resized(validTraining(), 6); }, 6, "5 inputs required."},
        {"no inputs, no outputs", [] { return Inputs{}; }, 0, "5 inputs required."},
        {"1 output", [] { return validTraining(); }, 1, "6 outputs required."},
        {"0 outputs", [] { return validTraining(); }, 0, "6 outputs required."},
        {"7 outputs", [] { return validTraining(); }, 7, "6 outputs required."},
        {"1 output and a numeric input 1", [] { return trainingWithInput(1, scalar(1)); }, 1,
         "6 outputs required."},
        {"numeric input 1", [] { return trainingWithInput(1, matrix(2, 2, {1, 2, 3, 4})); }, 6,
         "Input must be a structure."},
        {"cell input 1", [] { return trainingWithInput(1, ofClass(Class::cellClass, 1, 2)); }, 6,
         "Input must be a structure."},
        // Task list.
        {"2^31 tasks", [] { return trainingWithInput(1, hugeStructArray(beyondInt32)); }, 6,
         "Input 1 has too many tasks."},
        {"no field X", [] { return trainingWithInput(1, structArray({"y"}, {{column({1})}})); }, 6,
         "Task 1 has no field \"X\"."},
        {"no field y", [] { return trainingWithInput(1, structArray({"X"}, {{column({1})}})); }, 6,
         "Task 1 has no field \"y\"."},
        {"unset y in task 2", [] { return trainingWithTask(1, {smallTasks()[1].X, nullptr}); }, 6,
         "Task 2 has no field \"y\"."},
        {"single X", [] { return trainingWithTask(0, firstTaskX(ofClass(Class::singleClass, 5, 2))); }, 6,
         xMustBeDouble},
        {"int32 X", [] { return trainingWithTask(0, firstTaskX(ofClass(Class::int32Class, 5, 2))); }, 6,
         xMustBeDouble},
        {"logical X", [] { return trainingWithTask(0, firstTaskX(ofClass(Class::logicalClass, 5, 2))); }, 6,
         xMustBeDouble},
        {"char X", [] { return trainingWithTask(0, firstTaskX(ofClass(Class::charClass, 5, 2))); }, 6,
         xMustBeDouble},
        {"cell X", [] { return trainingWithTask(0, firstTaskX(ofClass(Class::cellClass, 5, 2))); }, 6,
         xMustBeDouble},
        {"complex X", [] { return trainingWithTask(0, firstTaskX(complexMatrix(5, 2))); }, 6, xMustBeDouble},
        {"sparse X", [] { return trainingWithTask(0, firstTaskX(sparseMatrix(5, 2))); }, 6, xMustBeDouble},
        {"single y", [] { return trainingWithTask(0, firstTaskY(ofClass(Class::singleClass, 5, 1))); }, 6,
         yMustBeDouble},
        {"logical y", [] { return trainingWithTask(0, firstTaskY(ofClass(Class::logicalClass, 5, 1))); }, 6,
         yMustBeDouble},
        {"complex y", [] { return trainingWithTask(0, firstTaskY(complexMatrix(5, 1))); }, 6, yMustBeDouble},
        {"sparse y", [] { return trainingWithTask(0, firstTaskY(sparseMatrix(5, 1))); }, 6, yMustBeDouble},
        {"2^31 rows", [] { return trainingWithTask(0, firstTaskX(empty(beyondInt32, 0))); }, 6,
         "Field \"X\" of task 1 has too many rows."},
        {"2^31 columns", [] { return trainingWithTask(0, firstTaskX(empty(0, beyondInt32))); }, 6,
         "Field \"X\" of task 1 has too many columns."},
        {"2^31 samples in all",
         [] { return trainingWithTasks({{empty(int32Max, 0), empty(0, 0)}, {empty(1, 0), empty(0, 0)}}); }, 6,
         "Input 1 has too many samples."},
        {"a wider second task", [] { return trainingWithTask(1, {matrix(4, 3, {}), column({1, -1, 1, -1})}); },
         6, "Tasks 1 and 2 differ in the number of columns of \"X\"."},
        {"a narrower last task after an empty one",
         [] {
             // The list becomes four tasks with 2, 5, 2 and 1 columns. The second has no rows, so
             // its 5 columns are passed over and the message must name tasks 1 and 4, not 1 and 2.
             std::vector<Task> tasks = smallTasks();
             tasks.insert(tasks.begin() + 1, {empty(0, 5), empty(0, 0)});
             tasks.push_back({column({0.5}), column({1})});
             return trainingWithTasks(tasks);
         },
         6, "Tasks 1 and 4 differ in the number of columns of \"X\"."},
        {"y shorter than X", [] { return trainingWithTask(0, firstTaskY(column({-1, 1, -1, 1}))); }, 6,
         "Field \"y\" of task 1 holds fewer labels than \"X\" has rows."},
        {"empty y for rows", [] { return trainingWithTask(0, firstTaskY(empty(0, 0))); }, 6,
         "Field \"y\" of task 1 holds fewer labels than \"X\" has rows."},
        {"0/1 labels", [] { return trainingWithTask(0, firstTaskY(column({0, 1, 0, 1, 1}))); }, 6, labels1},
        {"labels 2 and -0.5 (would train without end)",
         [] { return trainingWithTasks({{column({0.68, 0.11, 0.28}), column({2, -0.5, 2})}}); }, 6, labels1},
        {"a NaN label", [] { return trainingWithTask(0, firstTaskY(column({-1, 1, nan, 1, 1}))); }, 6, labels1},
        {"a bad label in task 2", [] { return trainingWithTask(1, {smallTasks()[1].X, column({1, -1, 1, 3})}); },
         6, "Labels of task 2 must be -1 or +1."},
        // Parameters.
        {"one type flag", [] { return trainingWithInput(2, scalar(1)); }, 6,
         "Input 2 must be a real double array with at least two elements."},
        {"int32 type flags", [] { return trainingWithInput(2, ofClass(Class::int32Class, 1, 2)); }, 6,
         "Input 2 must be a real double array with at least two elements."},
        {"one width", [] { return trainingWithInput(3, scalar(1)); }, 6,
         "Input 3 must be a real double array with at least two elements."},
        {"complex widths", [] { return trainingWithInput(3, complexMatrix(1, 2)); }, 6,
         "Input 3 must be a real double array with at least two elements."},
        {"empty mu", [] { return trainingWithInput(4, empty(0, 0)); }, 6,
         "Input 4 must be a real double array with at least one element."},
        {"logical mu", [] { return trainingWithInput(4, ofClass(Class::logicalClass, 1, 1)); }, 6,
         "Input 4 must be a real double array with at least one element."},
        {"empty C", [] { return trainingWithInput(5, empty(1, 0)); }, 6,
         "Input 5 must be a real double array with at least one element."},
        {"sparse C", [] { return trainingWithInput(5, sparseMatrix(1, 1)); }, 6,
         "Input 5 must be a real double array with at least one element."},
    };
}

TEST(TrainingArguments, RejectedWithTheirMessages) {
    // A case without inputs passes an empty list with nlhs 0, so even then the count of inputs is
    // what gets reported.
    for (const RejectCase& c : trainingRejects()) expectRejected(c, train(c.inputs(), c.nlhs));
}

// The fast module checks inputs 1 to 5 as quorvel_mex does; only the counts
// of inputs and outputs differ (fast_gateway_test.cpp).
TEST(TrainingArguments, TheFastModuleRejectsTheSameInputsWithTheSameMessages) {
    for (const RejectCase& c : trainingRejects()) {
        // Recognises the count checks by the end of their text. A new message that ends in
        // "required." would be skipped here without notice, so such a case needs its own test for
        // the fast module.
        if (c.message.ends_with("required.")) continue;
        // Passes the same nlhs of 6 as for train, so the fast module has to accept six outputs for
        // its input checks to be reached.
        expectRejected(c, trainFast(c.inputs(), c.nlhs));
    }
}

// Has no expected result: these cases show that a call inside the limits goes through, not that
// the numbers it returns are right.
struct AcceptCase {
    std::string name;
    std::function<Inputs()> inputs;
};

// Unlike a rejected call, an accepted one may obtain memory, so the check is that nothing is
// outstanding afterwards. The message is printed on failure to show which check refused the input.
void expectAccepted(const AcceptCase& c, const CallResult& result) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(result.failed) << result.message;
    EXPECT_FALSE(result.foreignException);
    EXPECT_EQ(result.outstanding, 0u);
}

TEST(TrainingArguments, InputsWithinTheLimitsAreAccepted) {
    const std::vector<AcceptCase> cases{
        {"an empty task of another width between tasks",
         [] {
             std::vector<Task> tasks = smallTasks();
             // The counterpart of the rejected narrower task: 7 columns differ from the 2 of the
             // others, but a task without rows has nothing to compare, so its width must not
             // count.
             tasks.insert(tasks.begin() + 1, {empty(0, 7), empty(0, 0)});
             return trainingWithTasks(tasks);
         }},
        {"a trailing 0x0 task",
         [] {
             std::vector<Task> tasks = smallTasks();
             // Placed last, the empty task also tests code that takes the end of the sample list
             // for the end of the task list.
             tasks.push_back({empty(0, 0), empty(0, 0)});
             return trainingWithTasks(tasks);
         }},
        {"only empty tasks of different widths",
         [] { return trainingWithTasks({{empty(0, 3), empty(0, 0)}, {empty(0, 1), empty(0, 0)}}); }},
        {"y longer than X has rows, as a row",
         [] { return trainingWithTask(0, firstTaskY(row({-1, 1, -1, 1, 1, 7, nan}))); }},
        {"more than two flags and widths, as columns",
         [] {
             // trainingWithInput counts from 1, the index on the next line from 0, so these two
             // lines set inputs 2 and 3. The third elements must be tolerated, as two are enough,
             // and a column must do as well as a row.
             Inputs inputs = trainingWithInput(2, column({1, 0, 5}));
             inputs[2] = column({0.7, 1, 2});
             return inputs;
         }},
        {"no tasks", [] { return trainingWithInput(1, structArray({"X", "y"}, {})); }},
    };
    for (const AcceptCase& c : cases) expectAccepted(c, train(c.inputs()));
}

// position counts from 1. The model is trained on valid inputs first and one input is exchanged
// afterwards, so the fault reaches predict and cannot stop the training.
Inputs predictionWith(std::size_t position, Array value) {
    Inputs inputs = validPrediction();
    inputs.at(position - 1) = std::move(value);
    return inputs;
}

// Exchanges the test tasks alone. The model still comes from smallTasks, with two biases and
// support rows of 2 columns, which is what the cases on task count and width lean on.
Inputs predictionWithTest(std::vector<Task> test) { return predictionWith(1, taskList(test)); }

// Input `position` with its last element (or row, for input 9) dropped.
Inputs predictionWithShorter(std::size_t position) {
    Inputs inputs = validPrediction();
    // A reference into inputs, replaced further down. The new array is built in full before the
    // assignment drops the old one, and full is not used after it.
    const Array& full = inputs.at(position - 1);
    // Input 9 is column-major, so dropping its last element would not leave a matrix; a whole row
    // has to go, one element from every column.
    if (position == 9) {
        std::vector<double> data;
        for (std::size_t c = 0; c < full->cols; ++c) {
            // For 4 rows and 2 columns this keeps elements 0, 1, 2 and 4, 5, 6. Writing r + 1 <
            // rows avoids the unsigned rows - 1, which wraps for an empty matrix.
            for (std::size_t r = 0; r + 1 < full->rows; ++r) data.push_back(full->data[r + c * full->rows]);
        }
        inputs[position - 1] = matrix(full->rows - 1, full->cols, data);
    } else {
        // Needs at least one element, since end() - 1 is not valid for an empty vector; the
        // trained model has to contain support vectors.
        inputs[position - 1] = column(std::vector<double>(full->data.begin(), full->data.end() - 1));
    }
    return inputs;
}

Inputs predictionWithSupportTaskId(double id) {
    Inputs inputs = validPrediction();
    std::vector<double> ids = inputs[6]->data;
    // Spoils the last id and leaves those before it valid, so a check that stops early would let
    // the call through. The model must have at least one support vector for back() to exist.
    ids.back() = id;
    inputs[6] = column(ids);
    return inputs;
}

// As in training, a case with two faults fixes the order of the checks. The support count is
// tested in all the ways a double can fail to be a count: negative, NaN, infinite, fractional and
// 2^31. Comparisons with NaN are false, so a check written as "reject if below 0" would miss it.
std::vector<RejectCase> predictionRejects() {
    const std::string wholeCount = "Input 11 must be a whole number of support vectors, 0 or more.";
    const std::string wholeIds = "Support task ids (input 7) must be whole numbers from 1 to the length of input 8.";
    return {
        {"10 inputs", [] { return resized(validPrediction(), 10); }, 2, "11 inputs required."},
        {"12 inputs", [] { return resized(validPrediction(), 12); }, 2, "11 inputs required."},
        {"10 inputs, no outputs", [] { return resized(validPrediction(), 10); }, 0, "11 inputs required."},
        {"10 inputs, a numeric input 1",
         [] {
             // Both the count and the first input are at fault here, and the count must win.
             Inputs inputs = resized(validPrediction(), 10);
             inputs[0] = scalar(1);
             return inputs;
         },
         2, "11 inputs required."},
        {"numeric input 1", [] { return predictionWith(1, scalar(3)); }, 2, "Input must be a structure."},
        // The test task list is checked as in training, labels excepted.
        {"2^31 test tasks", [] { return predictionWith(1, hugeStructArray(beyondInt32)); }, 2,
         "Input 1 has too many tasks."},
        {"2^32 test samples in all",
         [] {
             // Three times 2^31 - 1 is 6442450941. A sum kept in 32 bits would wrap to 2147483645,
             // which fits an int32 again and would pass, so the total needs a wider type. With 0
             // columns the arrays hold no elements. Their empty y is too short as well, so the
             // total must be checked before the labels are.
             const Task huge{empty(int32Max, 0), empty(0, 0)};
             return predictionWithTest({huge, huge, huge});
         },
         2, "Input 1 has too many samples."},
        {"single test X", [] { return predictionWithTest({firstTaskX(ofClass(Class::singleClass, 5, 2))}); }, 2,
         "Field \"X\" of task 1 must be a real double matrix."},
        {"test y shorter than X", [] { return predictionWithTest({firstTaskY(column({1, 1}))}); }, 2,
         "Field \"y\" of task 1 holds fewer labels than \"X\" has rows."},
        {"test tasks of different widths",
         [] { return predictionWithTest({smallTasks()[0], {matrix(1, 3, {}), column({1})}}); }, 2,
         "Tasks 1 and 2 differ in the number of columns of \"X\"."},
        {"one type flag", [] { return predictionWith(2, scalar(0)); }, 2,
         "Input 2 must be a real double array with at least two elements."},
        {"char widths", [] { return predictionWith(3, ofClass(Class::charClass, 1, 2)); }, 2,
         "Input 3 must be a real double array with at least two elements."},
        {"empty mu", [] { return predictionWith(4, empty(0, 1)); }, 2,
         "Input 4 must be a real double array with at least one element."},
        // The model inputs.
        {"single alpha", [] { return predictionWith(6, ofClass(Class::singleClass, 4, 1)); }, 2,
         "Input 6 must be a real double array."},
        {"complex support task ids", [] { return predictionWith(7, complexMatrix(4, 1)); }, 2,
         "Input 7 must be a real double array."},
        {"sparse biases", [] { return predictionWith(8, sparseMatrix(2, 1)); }, 2,
         "Input 8 must be a real double array."},
        {"logical support rows", [] { return predictionWith(9, ofClass(Class::logicalClass, 4, 2)); }, 2,
         "Input 9 must be a real double array."},
        {"int32 support labels", [] { return predictionWith(10, ofClass(Class::int32Class, 4, 1)); }, 2,
         "Input 10 must be a real double array."},
        {"empty support count", [] { return predictionWith(11, empty(0, 0)); }, 2,
         "Input 11 must be a real double array with at least one element."},
        {"negative support count", [] { return predictionWith(11, scalar(-1)); }, 2, wholeCount},
        {"NaN support count", [] { return predictionWith(11, scalar(nan)); }, 2, wholeCount},
        {"infinite support count", [] { return predictionWith(11, scalar(inf)); }, 2, wholeCount},
        {"fractional support count", [] { return predictionWith(11, scalar(2.5)); }, 2, wholeCount},
        {"support count of 2^31", [] { return predictionWith(11, scalar(2147483648.0)); }, 2, wholeCount},
        {"alpha shorter than the count", [] { return predictionWithShorter(6); }, 2,
         "Input 6 has fewer elements than the support count."},
        {"task ids shorter than the count", [] { return predictionWithShorter(7); }, 2,
         "Input 7 has fewer elements than the support count."},
        {"labels shorter than the count", [] { return predictionWithShorter(10); }, 2,
         "Input 10 has fewer elements than the support count."},
        {"fewer support rows than the count", [] { return predictionWithShorter(9); }, 2,
         "Input 9 has fewer rows than the support count."},
        {"support task id 0", [] { return predictionWithSupportTaskId(0); }, 2, wholeIds},
        {"support task id 1.5", [] { return predictionWithSupportTaskId(1.5); }, 2, wholeIds},
        {"NaN support task id", [] { return predictionWithSupportTaskId(nan); }, 2, wholeIds},
        {"support task id past the biases", [] { return predictionWithSupportTaskId(3); }, 2, wholeIds},
        {"a test task past the biases",
         [] {
             // The model has two biases, one per training task, so a third test task with rows has
             // none to use. The last argument test shows that the same task without rows is
             // accepted.
             std::vector<Task> test = smallTasks();
             test.push_back(smallTasks()[0]);
             return predictionWithTest(test);
         },
         2, "Input 8 has no bias for test task 3."},
        {"test rows narrower than the support rows",
         [] { return predictionWithTest({{column({0.5, 0.1}), column({1, -1})}}); }, 2,
         "Field \"X\" of test task 1 must have as many columns as input 9."},
    };
}

TEST(PredictionArguments, RejectedWithTheirMessages) {
    // Building the inputs trains a model for most cases, so a fault in training can show up here
    // as well.
    for (const RejectCase& c : predictionRejects()) expectRejected(c, predict(c.inputs(), c.nlhs));
}

TEST(PredictionArguments, SupportColumnsPastInt32AreRejected) {
    // A model without support vectors may have any column count up to int32.
    Inputs inputs = predictionWith(9, empty(0, beyondInt32));
    // inputs[10] is input 11, the support count. With 0 support vectors the 0 rows of input 9 are
    // enough, which leaves the column count as the one fault in the call.
    inputs[10] = scalar(0);
    const CallResult result = predict(inputs);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.message, "Input 9 has too many columns.");
}

TEST(PredictionArguments, InputsWithinTheLimitsAreAccepted) {
    const std::vector<AcceptCase> cases{
        {"test labels 0, NaN and 7",
         [] { return predictionWithTest({firstTaskY(column({0, nan, 7, 1, -1})), smallTasks()[1]}); }},
        {"an empty test task past the biases",
         [] {
             // Neither the absent third bias nor the 4 columns may matter, because the added task
             // has no row to predict.
             std::vector<Task> test = smallTasks();
             test.push_back({empty(0, 4), empty(0, 0)});
             return predictionWithTest(test);
         }},
        {"input 5 empty", [] { return predictionWith(5, empty(0, 0)); }},
        {"input 5 a string", [] { return predictionWith(5, ofClass(Class::charClass, 1, 3)); }},
        {"no support vectors, test rows of another width",
         [] {
             // The rows have 3 columns while the support rows have 2. With a support count of 0 no
             // test row meets a support row, so the widths need not agree.
             Inputs inputs = predictionWithTest({{matrix(2, 3, {1, 2, 3, 4, 5, 6}), column({1, -1})}});
             inputs[10] = scalar(0);
             return inputs;
         }},
        {"more support rows than the count",
         [] {
             Inputs inputs = validPrediction();
             // Lowers the count by one and leaves the arrays as they are, so each holds one entry
             // too many. The count decides how much of the model is read; extra entries are no
             // error.
             inputs[10] = scalar(inputs[10]->data[0] - 1);
             return inputs;
         }},
    };
    for (const AcceptCase& c : cases) expectAccepted(c, predict(c.inputs()));
}

// Gaussian widths whose square underflows (every kernel of a row with itself
// 0 / 0: a model of no support vectors, or no convergence) or overflows
// (every kernel value 1) are refused by all three modules with a message
// that names the width; widths of a linear kernel are never read.
TEST(KernelArguments, GaussianWidthsWhoseSquareLeavesTheDoubleRangeAreRefused) {
    // The bounds are where the square stays a normal double: 1.5e-154 squared is 2.25e-308, just
    // above the smallest normal value of about 2.225e-308, and 1.3e154 squared is 1.69e308, below
    // the largest of about 1.797e308. Both bounds themselves are accepted in the cases below.
    const std::string small = "is 1e-300, too small: its square underflows. Use a width from 1.5e-154 to 1.3e+154 in size.";
    const struct {
        // Element 1 of each belongs to the shared kernel, element 2 to the task kernel. The sign
        // of a width does not matter, its size does: -1e-160 is refused because its square, about
        // 1e-320, is below the normal range although not zero. In that case the second width is
        // just as small but belongs to a linear kernel, so the message names the first.
        std::vector<double> types, widths;
        std::string message;  // empty: accepted
    } cases[] = {
        {{1, 1}, {1e-300, 1}, "The Gaussian width of the shared kernel (input 3, element 1) " + small},
        {{1, 1}, {1, 1e-300}, "The Gaussian width of the task kernel (input 3, element 2) " + small},
        {{1, 0}, {-1e-160, 1e-300}, "The Gaussian width of the shared kernel (input 3, element 1) is -1e-160, too "
                                    "small: its square underflows. Use a width from 1.5e-154 to 1.3e+154 in size."},
        {{0, 1}, {1, 1e200}, "The Gaussian width of the task kernel (input 3, element 2) is 1e+200, too large: its "
                             "square overflows. Use a width from 1.5e-154 to 1.3e+154 in size."},
        {{0, 0}, {1e-300, 1e300}, ""},
        {{1, 1}, {1.5e-154, 1.3e154}, ""},
        {{0, 1}, {1e-300, 1}, ""},
    };
    for (const auto& c : cases) {
        // Names the widths in a failure report, since the cases have no names of their own; the
        // type flags are not shown.
        SCOPED_TRACE(describe(row(c.widths)));
        Inputs training = validTraining();
        training[1] = row(c.types);
        training[2] = row(c.widths);
        // The model is trained with valid widths before the case's values go in. Prediction
        // therefore has to refuse a bad width by its own check and cannot rely on the training
        // having done so.
        Inputs prediction = validPrediction();
        prediction[1] = row(c.types);
        prediction[2] = row(c.widths);
        // All three calls have finished before the first result is checked, so a failure in one
        // does not keep the others from running. A failed expectation does not tell which module
        // it came from, beyond the message of the call.
        for (const CallResult& result : {train(training), trainFast(training), predict(prediction)}) {
            // One line covers both kinds of case: a call must fail exactly when a message is
            // expected.
            EXPECT_EQ(result.failed, !c.message.empty()) << result.message;
            EXPECT_FALSE(result.foreignException);
            // Tests what is still held, not whether anything was requested, because accepted calls
            // pass through here too and do need working memory.
            EXPECT_EQ(result.outstanding, 0u);
            if (c.message.empty()) continue;
            EXPECT_EQ(result.message, c.message);
            EXPECT_EQ(result.identifier, "quorvel:badInput");
        }
    }
}

}  // namespace
}  // namespace quorvel::testhost
