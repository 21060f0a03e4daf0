%QUORVEL_GRID_MEX  Cross-validate a whole grid of C and mu at once.
%   err = QUORVEL_GRID_MEX(tasks, ktype, kwidth, mu, C, folds)
%   [err, info, decision] = QUORVEL_GRID_MEX(tasks, ktype, kwidth, mu, C, folds, options)
%   gives the cross-validated error of every pair of a list of C and a
%   list of mu for one pair of kernels: for each fold the model of
%   QUORVEL_FAST_MEX is trained on the other folds and tested on the fold,
%   for every C and mu. The kernel values of all rows are computed once and
%   kept for every fold and every C and mu; each training starts from the
%   solution of its neighbour on the grid (C ascending; with chainAlongMu
%   also along mu; see warmStart) and ends at QUORVEL_FAST_MEX's stopping rule, so each
%   model is the optimum an independent training reaches, within the
%   tolerance. The folds' chains run side by side, one thread each; the
%   outputs are the same bits for every thread count and every cacheMB.
%
%   tasks, ktype, kwidth  as for QUORVEL_MEX (see help quorvel_mex).
%   mu       the values of mu, a vector of values above 0 (Inf allowed).
%   C        the values of C, a vector of values above 0 (Inf allowed).
%   folds    the fold of every row, task after task (numel equal to the
%            rows of all tasks): whole numbers 1..K, or 0 for a row in no
%            fold (neither trained on nor tested).
%   options  (optional) a 1 x 1 struct with any of the fields
%     tolerance      every training stops when in every task the maximal
%                    violation of the optimality conditions is at most
%                    this (default 1e-3; > 0)
%     cacheMB        memory for the kept kernel values in megabytes
%                    (default 1000): the whole N x N matrix of the shared
%                    kernel (and the task kernel's blocks, when the two
%                    kernels differ) where it fits, else columns kept in an
%                    LRU per thread and computed again when evicted
%     threads        threads to use, the calling one included (0 to 1024;
%                    default 0: QUORVEL_THREADS when set, else every CPU)
%     chainAlongMu   false (default): one chain of C values per fold and
%                    mu, side by side; true: one chain per fold through
%                    every mu, C up and down in turn (fewer, longer units)
%     cellUnits      false (default) or true: every training a unit of
%                    its own, from zero (no chain, no warm start), so that
%                    numel(C) times more units spread over the threads
%     onlyFold       0 (default: every fold) or f: only fold f's trainings
%                    (the other folds' figures stay 0), so that the folds
%                    of one grid can run on several machines (see below)
%     maxIterations  pair updates allowed per training (0: the default
%                    max(10^7, 100*N))
%     warmStart      how a training starts from its neighbour's
%                    multipliers: 'clipped' (default: kept as they are
%                    where C grows, scaled by C_new / C_old where it
%                    shrinks), 'scaled' (scaled by C_new / C_old) or 'cold'
%                    (from zero, as independent trainings)
%     verbose        false (default) or true: a line of progress (trainings
%                    done of all) at most once a second
%
%   err       numel(C) x numel(mu): the held-out rows misclassified (a
%             decision value of the sign opposite to the label; zero is no
%             error) over all folds, over the rows held out
%   info      a struct with fields
%     foldError      numel(C) x numel(mu) x K: each fold's error rate
%     wrong          numel(C) x numel(mu) x K x T: rows misclassified per
%                    fold and task
%     tested         K x T: rows held out per fold and task
%     objective      numel(C) x numel(mu) x K: each training's dual
%                    objective sum(alpha) - 1/2 alpha'*Q*alpha
%     iterations     numel(C) x numel(mu) x K: its pair updates
%     seconds, kernelSeconds   the call's time and that of the kernel values
%     wholeKernels   1 when the kernel values fitted cacheMB whole
%   decision  numel(C) x numel(mu) x N: every row's decision value under
%             the training of its own fold (NaN for rows in no fold)
%
%   Errors (Octave puts 'quorvel_grid_mex: ' in front): those of QUORVEL_MEX
%   for inputs 1 to 3, and
%     '6 or 7 inputs required.', '1 to 3 outputs required.'
%     'Every mu (input 4) must be above 0.', 'Every C (input 5) must be above 0.'
%     'Input 6 must be a real double array with one fold number for every
%      row of the tasks.'
%     'Fold numbers (input 6) must be whole numbers from 0 (in no fold) to
%      the number of folds.'
%     'Input 7 must be a 1 x 1 structure.', 'Unknown option "name".' and a
%      message naming an option of the wrong value (as 'Option "warmStart"
%      must be ''scaled'', ''clipped'' or ''cold''.')
%     'Not enough memory.'            (quorvel:noMemory)
%     'Training did not converge.'    a training reached maxIterations
%                                     (quorvel:notConverged)
%     'Training was interrupted.'     Ctrl-C (quorvel:interrupted)
%
%   Spread over machines: with onlyFold each call trains one fold; err
%   then counts that fold alone (info.wrong and info.tested hold the
%   counts to add up). In MATLAB on a Parallel Server pool:
%     parfor f = 1:K
%       [~, part{f}] = quorvel_grid_mex(tasks, ktype, kwidth, mu, C, folds, struct('onlyFold', f));
%     end
%   and in Octave with the parallel package (pararrayfun, or its cluster
%   functions), in the same way. Every part is the same bits as the whole
%   grid's cells of that fold.
%
%   Example:
%     folds = mod((0:numel(vertcat(tasks.y)) - 1)', 5) + 1;
%     err = quorvel_grid_mex(tasks, [1 1], [2 2], [0.1 1 10], [0.1 1 10], folds);
%
%   See also QUORVEL_FAST_MEX, QUORVEL_GRID.
