% The Octave side of bench/python_fit_memory.py: the peak resident growth of one
% quorvel_fast_mex training on N = 12000, d = 784 (X 72 MiB), 4 threads.
% Run from the repository root after a build: octave-cli bench/octave_fit_memory.m
addpath('build/Release/mex');
rand('state', 0);
N = 12000; d = 784;
X = rand(N, d); y = sign(X(:,1) + X(:,2) - 1); y(y == 0) = 1;
s = sqrt(d / 2);
[a1, a2, a3, a4, a5, a6] = quorvel_fast_mex(struct('X', {X(1:50,:)}, 'y', {y(1:50)}), [1 1], [s s], 1, 1);
f = fopen('/proc/self/statm'); v = fscanf(f, '%d'); fclose(f);
before = v(2) * 4096 / 2^20;
tic; [alpha, svTask, bias, svX, svY, nSV] = quorvel_fast_mex(struct('X', {X}, 'y', {y}), [1 1], [s s], 1, 1, struct('threads', 4)); t = toc;
u = getrusage();
fprintf('octave X %.1f MiB  peak above the start of the call %.1f MiB  (%.1f s, %d SV)\n', numel(X) * 8 / 2^20, u.maxrss / 1024 - before, t, nSV);
