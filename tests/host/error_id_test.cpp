// The identifier each gateway message is raised with: one call per kind of
// failure, each expected identifier written out here, not derived from the
// message.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gateway_fixture.h"
#include "interrupt.h"

namespace quorvel::testhost {
namespace {

using Inputs = std::vector<Array>;

struct IdCase {
    std::string name;
    std::function<CallResult()> call;
    std::string message;
    std::string identifier;
};

Inputs validTraining() { return trainingInputs(taskList(smallTasks())); }

Inputs validPrediction() {
    const Inputs training = validTraining();
    return predictionInputs(taskList(smallTasks()), training, train(training).outputs);
}

// Identical rows of 1e9 with conflicting labels never converge.
Inputs endlessTraining() {
    return {taskList({{column({1e9, 1e9, 1e9}), column({1, 1, -1})}}), row({0, 1}), row({1, 1}), scalar(1),
            scalar(20)};
}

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
        {"training refused alpha", [] { return train(validTraining(), 6, 13); }, "Not enough memory for error cache.",
         "quorvel:noMemory"},
        {"prediction refused its first request", [] { return predict(validPrediction(), 2, 1); },
         "Not enough memory.", "quorvel:noMemory"},
        {"endless training", [] { return train(endlessTraining()); }, "Training did not converge.",
         "quorvel:notConverged"},
        {"interrupted training",
         [] {
             interruptAtPoll(5);
             CallResult r = train(endlessTraining());
             interruptAtPoll(0);
             return r;
         },
         "Training was interrupted.", "quorvel:interrupted"},
    };
}

TEST(ErrorIdentifiers, EveryKindOfFailureHasItsOwn) {
    for (const IdCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const CallResult result = c.call();
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.identifier, c.identifier);
    }
}

}  // namespace
}  // namespace quorvel::testhost
