function octave_compare(moduleDir)
% OCTAVE_COMPARE  quorvel_mex against quorvel_fast_mex as a user calls them.
%
%   octave_compare(moduleDir) adds moduleDir (where the built modules are,
%   e.g. build/Release/mex) to the path and times, on generated Gaussian
%   problems (d = 10, C = 1, mu = 1, sigma = sqrt(d), tasks that share most
%   of one linear rule, 5% of the labels flipped), quorvel_mex on one
%   thread and quorvel_fast_mex on one and on four threads, the fastest of
%   three calls each, and prints a Markdown table. Runs in MATLAB and
%   Octave:  octave-cli --eval "addpath('bench'); octave_compare('build/Release/mex')"
addpath(moduleDir);
problems = [2000 1; 2000 10; 5000 1; 5000 10];
d = 10;
fprintf('| problem | quorvel_mex, 1 thread | fast, 1 thread | fast, 4 threads | ratio (1 thread) |\n');
fprintf('|---|---:|---:|---:|---:|\n');
for p = 1:size(problems, 1)
    n = problems(p, 1);
    T = problems(p, 2);
    tasks = generatedTasks(n, T, d, p);
    kwidth = [sqrt(d) sqrt(d)];
    exact = fastestOf(@() quorvel_mex(tasks, [1 1], kwidth, 1, 1), 1);
    one = fastestOf(@() quorvel_fast_mex(tasks, [1 1], kwidth, 1, 1, struct('threads', 1)), 0);
    four = fastestOf(@() quorvel_fast_mex(tasks, [1 1], kwidth, 1, 1, struct('threads', 4)), 0);
    if T == 1
        name = sprintf('N = %d, 1 task', n);
    else
        name = sprintf('N = %d, %d tasks', n, T);
    end
    fprintf('| %s | %.3f s | %.3f s | %.3f s | %.1fx |\n', name, exact, one, four, exact / one);
end
end

function tasks = generatedTasks(n, T, d, seed)
% T tasks of n / T rows each: one shared rule and a twist of each task's own.
rand('seed', seed);
randn('seed', seed);
shared = randn(d, 1);
tasks = struct('X', cell(1, T), 'y', cell(1, T));
for t = 1:T
    m = round(n / T);
    X = randn(m, d);
    y = sign(X * (shared + 0.3 * randn(d, 1)));
    y(y == 0) = 1;
    flip = rand(m, 1) < 0.05;
    y(flip) = -y(flip);
    tasks(t).X = X;
    tasks(t).y = y;
end
end

function best = fastestOf(train, oneThread)
% The fastest of three calls; the exact module on one thread through
% QUORVEL_THREADS, restored after.
previous = getenv('QUORVEL_THREADS');
if oneThread
    setenv('QUORVEL_THREADS', '1');
end
best = Inf;
for r = 1:3
    tic;
    [alpha, svTask, bias, svX, svY, nSV] = train();
    best = min(best, toc);
end
if isempty(previous) && exist('unsetenv', 'builtin')
    unsetenv('QUORVEL_THREADS');  % Octave: unset, as it was
else
    setenv('QUORVEL_THREADS', previous);  % MATLAB: an empty value removes the variable
end
end
