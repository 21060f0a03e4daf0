%QUORVEL_MEX  Train a multi-task kernel SVM: several related tasks, one model.
%   [alpha, svTask, bias, svX, svY, nSV] = QUORVEL_MEX(tasks, ktype, kwidth, mu, C)
%   trains one binary classifier over T related tasks at once. All tasks
%   share one set of multipliers and a shared kernel Ks; samples of the same
%   task are also compared by a task kernel Kt, weighted by 1/mu; every task
%   has a bias of its own. The decision value of a sample x of task t is
%
%     f(x) = sum_i alpha(i)*svY(i) * ( Ks(svX(i,:), x)
%                                      + [svTask(i) == t] * Kt(svX(i,:), x) / mu )
%            + bias(t)
%
%   and its label is +1 when f(x) > 0, otherwise -1. Each kernel is
%     linear    K(a, b) = a * b'
%     Gaussian  K(a, b) = exp(-|a - b|^2 / (2*sigma^2))
%   Training solves the SVM dual with one equality constraint per task by
%   sequential minimal optimization that only ever pairs two samples of the
%   same task (tolerance 1e-3). It has no random element: the same inputs
%   give the same outputs, bit for bit, on every build.
%
%   Slow problems: separable or nearly separable data under linear kernels
%   with many features d, with a C large for the scale of the features (so
%   that few multipliers reach C). The free multipliers (about d + 1 of
%   them) then face a badly conditioned kernel matrix, the steps get tiny,
%   and training takes about 0.05 to 0.3 * N * d^2 pair steps. For example,
%   y = sign(X(:,1)) on X = randn(N, 100), C = 1, mu = 1: N = 5000 takes
%   11.6 million steps and N = 10000 15.7 million, minutes on a few
%   threads (C = 0.01: 66 thousand steps, under a second). Such trainings
%   do converge; QUORVEL_FAST_MEX trains the same model (the same optimum,
%   within its tolerance) in about a second. Gaussian kernels converged
%   after far fewer steps in the same tests.
%
%   Inputs (all real double):
%     tasks   1 x T struct array with fields
%               X  M x d, one row per sample of the task (M may be 0)
%               y  M x 1, the labels, -1 or +1
%             Task t is tasks(t); every X has the same d columns.
%     ktype   [shared task] kernel types: 0 linear, any other value
%             Gaussian; truncated toward zero first (0.5 means linear).
%     kwidth  [shared task] Gaussian widths sigma, from 1.5e-154 to 1.3e154
%             in size, whose square is a normal double; 0, NaN and Inf are
%             taken as they are (a linear kernel ignores its width).
%     mu      divisor of the task kernel, a scalar: Kt enters as Kt/mu.
%     C       box constraint, a scalar: every multiplier lies in [0, C].
%
%   Outputs (all double; together they are the model, in the order that
%   PREDQUORVEL_MEX takes them as its inputs 6 to 11):
%     alpha   nSV x 1  multipliers of the support vectors (all > 1e-9)
%     svTask  nSV x 1  task number (1..T) of each support vector
%     bias    T x 1    bias(t) of task t (0 for a task without samples)
%     svX     nSV x d  the support vectors, one per row
%     svY     nSV x 1  their labels
%     nSV     1 x 1    number of support vectors
%   Support vectors are in training order: task 1's first, in the row
%   order of tasks(1).X, then task 2's, and so on.
%
%   Choosing mu and C:
%     mu  weighs the tasks' own kernel against the shared one. Small mu
%         (0.1) lets every task fit its own data; large mu (10, 100)
%         makes the tasks share one decision function up to their biases;
%         mu = Inf removes the task kernel (1/mu = 0).
%     C   the usual SVM trade-off: small C, a wide margin that tolerates
%         errors (many multipliers at C); large C fits the training data
%         closely. C = Inf asks for a hard margin.
%   With a single task (T = 1) every pair of samples is of the same task,
%   so the kernel is Ks + Kt/mu throughout; pass mu = Inf for a plain SVM
%   with kernel Ks.
%
%   Threads:
%     Training runs on every processor the process may use (its CPU
%     affinity: all cores, or the ones taskset or a container allows), or
%     on as many threads as the environment variable QUORVEL_THREADS says,
%     read at every call: setenv('QUORVEL_THREADS', '4') before the call,
%     or QUORVEL_THREADS=4 in the shell that starts Octave or MATLAB. It
%     takes a whole number from 1 to 1024; 1 trains on the calling thread
%     alone; any other value (0, '', 'two') is ignored. The outputs are the
%     same bits for every thread count: only values that do not depend on
%     each other are computed side by side (the cached errors after each
%     step, the decision values a full sweep reads next), and only where
%     the work is large enough to gain. No thread outlives the call, and
%     Ctrl-C works as with one thread.
%     Many trainings at once in parallel processes (parfor, the parallel
%     package's parcellfun): set QUORVEL_THREADS to 1 in each worker before
%     its first call, so that the workers do not compete for the same cores:
%       parfor k = 1:K
%         setenv('QUORVEL_THREADS', '1');
%         [alpha, svTask, bias, svX, svY, nSV] = quorvel_mex(problems{k}, ...);
%       end
%
%   Errors (Octave puts 'quorvel_mex: ' in front of the message), with
%   their identifiers (err.identifier in a catch block):
%     '5 inputs required.'            quorvel:inputCount   not exactly 5 inputs
%     '6 outputs required.'           quorvel:outputCount  not exactly 6 outputs requested
%     'Input must be a structure.'    quorvel:badInput     tasks is not a struct array
%     'Not enough memory.'            quorvel:noMemory     the samples do not fit in memory
%     'Not enough memory for error cache.'   quorvel:noMemory   the solver arrays do not fit
%     'Training did not converge.'    quorvel:notConverged the solver reached its step limit,
%                                     N * max(100, d^2) pair steps (d at
%                                     most N) and at least 10^7, four times
%                                     what the slow problems above take: a
%                                     huge C on data the kernels cannot
%                                     separate, or features so large (1e8
%                                     and more) that rounding swamps the
%                                     kernel; scale the features, choose a
%                                     finite C, or try QUORVEL_FAST_MEX
%     'Training was interrupted.'     quorvel:interrupted  Ctrl-C during training
%   and, under quorvel:badInput, a message naming the input or task at
%   fault when the inputs do not have the shapes above, for example
%     'Labels of task 2 must be -1 or +1.'
%     'Tasks 1 and 3 differ in the number of columns of "X".'
%     'Field "y" of task 1 holds fewer labels than "X" has rows.'
%     'Input 3 must be a real double array with at least two elements.'
%   A task with no rows may have any number of columns (X = [] is fine).
%
%   Example: two related tasks in 2-D, Gaussian kernels.
%     t1 = [randn(20,2) + 1; randn(20,2) - 1];   y = [ones(20,1); -ones(20,1)];
%     t2 = [randn(20,2) + [1.5 0.5]; randn(20,2) - [1.5 0.5]];
%     tasks = struct('X', {t1, t2}, 'y', {y, y});
%     [alpha, svTask, bias, svX, svY, nSV] = quorvel_mex(tasks, [1 1], [1 1], 1, 10);
%     [pred, err] = predquorvel_mex(tasks, [1 1], [1 1], 1, 10, ...
%                                   alpha, svTask, bias, svX, svY, nSV);
%
%   See also PREDQUORVEL_MEX.

% This file holds only the help text; the function itself is the compiled
% module quorvel_mex.mex (Octave) or quorvel_mex.mexa64 (MATLAB) beside it,
% built by make.m.
