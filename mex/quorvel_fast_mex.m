%QUORVEL_FAST_MEX  Train the multi-task kernel SVM of QUORVEL_MEX, sooner.
%   [alpha, svTask, bias, svX, svY, nSV] = QUORVEL_FAST_MEX(tasks, ktype, kwidth, mu, C)
%   [alpha, svTask, bias, svX, svY, nSV, info] = QUORVEL_FAST_MEX(tasks, ktype, kwidth, mu, C, options)
%   trains the model QUORVEL_MEX trains: the same dual, one equality
%   constraint and one bias per task, the same inputs and outputs. It takes
%   another path to the optimum: a decomposition method that keeps the
%   gradient of every sample and a cache of kernel columns, and updates in
%   each step the pair of samples of one task that promises the most
%   progress (second-order selection, as LIBSVM's), setting aside samples at
%   a bound that cannot move (shrinking). So the multipliers agree with
%   QUORVEL_MEX's to within the tolerance, not bit for bit; the outputs are
%   the same bits for the same inputs on every build and for every thread
%   count. Its Gaussian kernels take exp from a polynomial of their own
%   (within 2^-45 relative of exp, the same bits on every machine), not
%   from the C library. PREDQUORVEL_MEX takes the six outputs unchanged.
%
%   Inputs 1 to 5 (tasks, ktype, kwidth, mu, C): exactly as for QUORVEL_MEX,
%   with the same checks and messages; see help quorvel_mex.
%   options  (optional) a 1 x 1 struct with any of the fields
%     tolerance      training stops when in every task the maximal
%                    violation of the optimality conditions is at most
%                    this (default 1e-3; > 0)
%     cacheMB        cap of the kernel column cache in megabytes (default
%                    200, as scikit-learn's SVC; taken as columns are
%                    needed; at least two columns are kept whatever the cap)
%     threads        threads to use, the calling one included (0 to 1024;
%                    default 0: QUORVEL_THREADS when set, else every CPU
%                    the process may run on); the kernel columns and the
%                    gradient updates are split over them, and the outputs
%                    do not depend on it
%     shrinking      true (default) or false
%     maxIterations  the pair updates allowed before 'Training did not
%                    converge.' (default 0: max(10^7, 100*N))
%     weights        a weight per training row (default []: every weight
%                    1), a vector of N positive finite numbers in the order
%                    of the rows of tasks: task 1's rows, then task 2's, and
%                    so on. Row i's multiplier is then bounded by C*w(i)
%                    instead of C, LIBSVM's and fitcsvm's sample weights: a
%                    weight of 2 trains as that row given twice. Weights of
%                    1 give the bits of no weights. Class weights are per-row
%                    weights too: multiply each row's weight by its class's.
%
%   Outputs 1 to 6: as for QUORVEL_MEX (support vectors in training order,
%   multipliers above 1e-9, bias(t) 0 for a task without samples).
%   info     (only when asked for) a struct with fields
%     iterations    the pair updates taken
%     objective     the dual objective sum(alpha) - 1/2 alpha'*Q*alpha
%     maxViolation  the final maximal violation over all tasks
%     seconds       the training time
%     cacheHitRate  the share of column requests the cache served
%
%   Each task's bias is the average over its multipliers strictly inside
%   (0, C) (with weights, (0, C*w(i))) of the value that makes their
%   optimality conditions hold; a task without such a multiplier takes the
%   middle of the interval its bound multipliers allow (its finite end when
%   the interval is open on one side, as for a task whose samples all have
%   one label).
%
%   Errors (Octave puts 'quorvel_fast_mex: ' in front of the message): those
%   of QUORVEL_MEX for inputs 1 to 5, and
%     '5 or 6 inputs required.'       fewer than 5 or more than 6 inputs
%     '6 or 7 outputs required.'      not 6 or 7 outputs requested
%     'Input 6 must be a 1 x 1 structure.'
%     'Unknown option "name".'        a field not listed above
%     'Option "tolerance" must be a positive finite scalar.'
%     'Option "cacheMB" must be a finite scalar of 0 or more.'
%     'Option "threads" must be a whole number from 0 to 1024.'
%     'Option "shrinking" must be true or false.'
%     'Option "maxIterations" must be a whole number of 0 or more.'
%     'Option "weights" must be a real double vector with one weight per
%      training row, or [].'
%     'Option "weights" holds 8 weights for 9 training rows: give one per
%      row, in the order of the tasks (task 1's rows, then task 2's, ...).'
%     'Option "weights" must hold positive finite numbers, but weights(7)
%      is -1: give a weight above 0, or leave the row out.'
%     'Not enough memory.'            the samples, the solver's arrays or
%                                     the cache do not fit in memory
%     'Training did not converge.'    the iteration limit was reached, or a
%                                     NaN in the kernel values (mu = 0 or
%                                     NaN, NaN or Inf features) left no
%                                     step to take
%     'Training was interrupted.'     Ctrl-C during training
%
%   Example: QUORVEL_MEX's example, with a tighter tolerance and info.
%     t1 = [randn(20,2) + 1; randn(20,2) - 1];   y = [ones(20,1); -ones(20,1)];
%     t2 = [randn(20,2) + [1.5 0.5]; randn(20,2) - [1.5 0.5]];
%     tasks = struct('X', {t1, t2}, 'y', {y, y});
%     [alpha, svTask, bias, svX, svY, nSV, info] = quorvel_fast_mex(tasks, [1 1], [1 1], 1, 10, ...
%                                                     struct('tolerance', 1e-6));
%     [pred, err] = predquorvel_mex(tasks, [1 1], [1 1], 1, 10, ...
%                                   alpha, svTask, bias, svX, svY, nSV);
%     % The rows of class -1 weighing 3 times those of +1 (a class weight,
%     % put into the rows' weights):
%     w = [y; y];   w(w < 0) = 3;   w(w > 0) = 1;
%     [alpha, svTask, bias, svX, svY, nSV] = quorvel_fast_mex(tasks, [1 1], [1 1], 1, 10, ...
%                                                struct('weights', w));
%
%   See also QUORVEL_MEX, PREDQUORVEL_MEX.

% This file holds only the help text; the function itself is the compiled
% module quorvel_fast_mex.mex (Octave) or quorvel_fast_mex.mexa64 (MATLAB)
% beside it, built by make.m.
