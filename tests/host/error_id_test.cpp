// The identifier each gateway message is raised with: one call per kind of
// failure, each expected identifier written out here, not derived from the
// message. (The step limit's and the interrupt's are checked where those
// endings are, in interrupt_test.cpp.)
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gateway_fixture.h"

namespace quorvel::testhost {
namespace {

using Inputs = std::vector<Array>;

// One failing call and what it must raise. The call is held as a function, so its setup, which for
// prediction includes a whole training, runs when the test reaches the case and not while the
// table is built.
struct IdCase {
    std::string name;
    std::function<CallResult()> call;
    std::string message;
    std::string identifier;
};

Inputs validTraining() { return trainingInputs(taskList(smallTasks())); }

// Trains first, because inputs 6 to 11 of prediction are the six training outputs; the prediction
// cases therefore depend on a training that succeeds.
Inputs validPrediction() {
    const Inputs training = validTraining();
    return predictionInputs(taskList(smallTasks()), training, train(training).outputs);
}

// In the bias case, input 8 is cut to one value. The model has support vectors in both tasks, so a
// task id of 2 exceeds that length, and the message names input 7 although input 8 was changed.
std::vector<IdCase> cases() {
    // smallTasks has 9 rows: requests 1 to 12 are the sample set (row
    // references, 9 rows, labels, task ids), 13 is alpha.
    return {
        {"training with 4 inputs", [] { Inputs in = validTraining(); in.pop_back(); return train(in); },
         "5 inputs required.", "quorvel:inputCount"},
        {"prediction with 12 inputs", [] { Inputs in = validPrediction(); in.push_back(scalar(1)); return predict(in); },
         "11 inputs required.", "quorvel:inputCount"},
        {"training with 1 output", [] { return train(validTraining(), 1); }, "6 outputs required.",
         "quorvel:outputCount"},
        {"training on a matrix", [] { Inputs in = validTraining(); in[0] = scalar(1); return train(in); },
         "Input must be a structure.", "quorvel:badInput"},
        {"training label 2",
         [] {
             // Index 1 is task 2 in the message, which counts from 1. The other labels are valid,
             // so the 2 in the third row is what gets refused.
             std::vector<Task> tasks = smallTasks();
             tasks[1].y = column({1, -1, 2, -1});
             return train(trainingInputs(taskList(tasks)));
         },
         "Labels of task 2 must be -1 or +1.", "quorvel:badInput"},
        {"prediction with one bias for two tasks",
         [] { Inputs in = validPrediction(); in[7] = column({0.5}); return predict(in); },
         "Support task ids (input 7) must be whole numbers from 1 to the length of input 8.", "quorvel:badInput"},
        {"training refused its first request", [] { return train(validTraining(), 6, 1); }, "Not enough memory.",
         "quorvel:noMemory"},
        {"training refused alpha", [] { return train(validTraining(), 6, 5); }, "Not enough memory for error cache.",
         "quorvel:noMemory"},
        {"prediction refused its first request", [] { return predict(validPrediction(), 2, 1); },
         "Not enough memory.", "quorvel:noMemory"},
        {"fast training with 5 outputs", [] { return call(&quorvel_fast_mex_entry, 5, validTraining()); },
         "6 or 7 outputs required.", "quorvel:outputCount"},
        {"fast training with a misspelt option",
         [] {
             // The value 1e-3 would pass as a tolerance, so the refusal is for the field name
             // alone.
             Inputs in = validTraining();
             in.push_back(structArray({"tolerence"}, {{scalar(1e-3)}}));
             return call(&quorvel_fast_mex_entry, 6, in);
         },
         "Unknown option \"tolerence\".", "quorvel:badInput"},
        {"fast training refused its first request", [] { return call(&quorvel_fast_mex_entry, 6, validTraining(), 1); },
         "Not enough memory.", "quorvel:noMemory"},
    };
}

TEST(ErrorIdentifiers, EveryKindOfFailureHasItsOwn) {
    for (const IdCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const CallResult result = c.call();
        EXPECT_TRUE(result.failed);
        // Several checks share one identifier, such as quorvel:badInput, so the message is
        // compared too: it shows which check refused the call.
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.identifier, c.identifier);
    }
}

}  // namespace
}  // namespace quorvel::testhost
