/*
 * Lists the cases in two directories of text files and parses a named one into a struct of
 * matrices. A reader drops comment lines first and then hands out whitespace-separated tokens in
 * sequence, so blocks must be requested in the order the file holds them, and each block name is
 * checked when it is reached. Both kinds of case open with the same blocks, which one template
 * reads, and differ in the results that follow.
 */
#include "golden_case.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorvel::testing {

std::string goldenDirectory() { return QUORVEL_GOLDEN_DIR; }

namespace {

std::vector<std::string> textFileStems(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
    }
    // directory_iterator gives no fixed order, so sorting keeps the list the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<std::string> goldenCaseNames() { return textFileStems(goldenDirectory()); }
std::vector<std::string> optimumCaseNames() { return textFileStems(QUORVEL_OPTIMA_DIR); }

namespace {

// Tokens of the file with comment lines removed.
class Reader {
public:
    explicit Reader(const std::string& path) {
        std::ifstream file(path);
        if (!file) throw std::runtime_error("cannot open " + path);
        std::string line, all;
        while (std::getline(file, line)) {
            // Only a # in the first column marks a comment; an indented one would reach the token
            // stream.
            if (!line.empty() && line[0] == '#') continue;
            all += line + '\n';
        }
        stream_.str(all);
    }

    void header(const std::string& name, std::size_t& rows, std::size_t& cols) {
        std::string found;
        stream_ >> found >> rows >> cols;
        // At the end of the stream found stays empty, so a missing block is reported here too.
        if (found != name) throw std::runtime_error("expected block " + name + ", found " + found);
    }

    // A row-major block, returned column-major.
    Matrix block(const std::string& name) {
        Matrix m;
        header(name, m.rows, m.cols);
        m.data.assign(m.rows * m.cols, 0.0);
        for (std::size_t r = 0; r < m.rows; ++r) {
            for (std::size_t c = 0; c < m.cols; ++c) {
                std::string token;
                stream_ >> token;
                // The file runs along rows while data runs down columns: in a 2 x 3 block the
                // third token (r = 0, c = 2) lands at index 4.
                m.data[r + c * m.rows] = std::strtod(token.c_str(), nullptr);
            }
        }
        return m;
    }

    std::vector<TaskMatrices> taskList(const std::string& name) {
        std::size_t count = 0, zero = 0;
        // The first number of a list header is the task count; the second is read to move past it
        // and is not used.
        header(name, count, zero);
        std::vector<TaskMatrices> tasks(count);
        for (auto& task : tasks) {
            task.X = block("X");
            task.y = block("y");
        }
        return tasks;
    }

private:
    std::istringstream stream_;
};

// The blocks both kinds of case open with: the training call's inputs and
// the test tasks.
template <typename Case>
void readProblem(Reader& reader, const std::string& name, Case& c) {
    c.name = name;
    c.tasks = reader.taskList("tasks");
    c.ktype = reader.block("ktype");
    c.kwidth = reader.block("kwidth");
    c.mu = reader.block("mu");
    c.C = reader.block("C");
    c.test = reader.taskList("test_tasks");
}

}  // namespace

GoldenCase readGoldenCase(const std::string& name) {
    Reader reader(goldenDirectory() + "/" + name + ".txt");
    GoldenCase c;
    readProblem(reader, name, c);
    for (const char* key : {"expect_alpha", "expect_svtask", "expect_bias", "expect_svX", "expect_svY",
                            "expect_nsv", "expect_pred", "expect_err", "expect_tpred", "expect_terr"}) {
        c.expected[key] = reader.block(key);
    }
    return c;
}

OptimumCase readOptimumCase(const std::string& name) {
    Reader reader(std::string(QUORVEL_OPTIMA_DIR) + "/" + name + ".txt");
    OptimumCase c;
    readProblem(reader, name, c);
    c.alpha = reader.block("alpha_opt");
    c.bias = reader.block("bias_opt");
    // at(0) throws if the block is empty.
    c.objective = reader.block("objective").data.at(0);
    return c;
}

}  // namespace quorvel::testing
