% The fast training module on every golden problem: its dual objective is no
% worse than quorvel_mex's beyond what the tolerance allows, and the two
% models predict the same labels on (nearly) all test and training samples;
% its options and the info output; its messages for bad options.
1;  % a script file whose helper functions come first

function K = kernel_of(A, B, type, width)
  if fix(type) == 0
    K = A * B';
  else
    D = sum(A .^ 2, 2) + sum(B .^ 2, 2)' - 2 * A * B';
    K = exp(-max(D, 0) / (2 * width ^ 2));
  end
end

function value = dual_objective(alpha, svTask, svX, svY, ktype, kwidth, mu)
  % sum(alpha) - 1/2 alpha' Q alpha over the support vectors (every other
  % multiplier is at most 1e-9).
  K = kernel_of(svX, svX, ktype(1), kwidth(1));
  if ~isinf(mu)
    K = K + (svTask == svTask') .* kernel_of(svX, svX, ktype(2), kwidth(2)) / mu;
  end
  a = alpha .* svY;
  value = sum(alpha) - 0.5 * a' * K * a;
end

golden_dir = fullfile(fileparts(mfilename('fullpath')), '..', 'data', 'golden');
cases = dir(fullfile(golden_dir, '*.mat'));
assert(numel(cases) > 0, 'no golden cases in %s', golden_dir);
agree = 0;
total = 0;
for k = 1:numel(cases)
  g = load(fullfile(golden_dir, cases(k).name));
  setup = {g.ktype, g.kwidth, g.mu, g.C};
  exact = train_model(g.tasks, setup{:});
  fast = cell(1, 7);
  [fast{:}] = quorvel_fast_mex(g.tasks, setup{:});
  info = fast{7};
  fast = fast(1:6);
  assert(isequal(size(fast{3}), size(exact{3})), '%s: one bias per task', cases(k).name);
  objExact = dual_objective(exact{1}, exact{2}, exact{4}, exact{5}, g.ktype, g.kwidth, g.mu);
  objFast = dual_objective(fast{1}, fast{2}, fast{4}, fast{5}, g.ktype, g.kwidth, g.mu);
  assert(objFast >= objExact - 1e-4 * max(1, abs(objExact)), ...
         '%s: objective %.10g below the exact module''s %.10g', cases(k).name, objFast, objExact);
  if ~isinf(g.C)
    assert(abs(info.objective - objFast) <= 1e-8 * max(1, abs(objFast)), '%s: info.objective', cases(k).name);
  end
  for test = {g.test, g.tasks}
    pe = predquorvel_mex(test{1}, setup{:}, exact{:});
    pf = predquorvel_mex(test{1}, setup{:}, fast{:});
    agree = agree + sum(pe(:, 1) == pf(:, 1));
    total = total + rows(pe);
  end
end
assert(agree >= 0.99 * total, 'the two models agree on %d of %d labels', agree, total);

% Options: a tighter tolerance ends closer to the optimum, with a smaller
% violation; info comes only when asked.
g = load(fullfile(golden_dir, 'g8_noisy_rbf_C20.mat'));
setup = {g.ktype, g.kwidth, g.mu, g.C};
loose = cell(1, 7);
tight = cell(1, 7);
[loose{:}] = quorvel_fast_mex(g.tasks, setup{:}, struct('tolerance', 1e-2));
[tight{:}] = quorvel_fast_mex(g.tasks, setup{:}, struct('tolerance', 1e-9, 'shrinking', false, 'cacheMB', 0));
assert(loose{7}.maxViolation <= 1e-2 && tight{7}.maxViolation <= 1e-9, 'the violations');
assert(tight{7}.objective >= loose{7}.objective, 'the tighter tolerance ends higher');
assert(tight{7}.iterations > loose{7}.iterations, 'the tighter tolerance takes more updates');
six = cell(1, 6);
[six{:}] = quorvel_fast_mex(g.tasks, setup{:}, struct('threads', 2));
threads = cell(1, 6);
[threads{:}] = quorvel_fast_mex(g.tasks, setup{:}, struct('threads', 3));
assert(isequaln(six, threads), 'the same bits for 2 and 3 threads');

tasks = small_tasks();
args = {tasks, [1 0], [0.7 1], 1, 10};
expect_error('Unknown option "tol".', 6, @quorvel_fast_mex, args{:}, struct('tol', 1));
expect_error('Option "tolerance" must be a positive finite scalar.', 6, @quorvel_fast_mex, args{:}, ...
             struct('tolerance', -1));
expect_error('Option "shrinking" must be true or false.', 6, @quorvel_fast_mex, args{:}, struct('shrinking', 'yes'));
expect_error('Input 6 must be a 1 x 1 structure.', 6, @quorvel_fast_mex, args{:}, 1);
expect_error('6 or 7 outputs required.', 5, @quorvel_fast_mex, args{:});
expect_error('Training did not converge.', 6, @quorvel_fast_mex, tasks, [1 0], [0.7 1], NaN, 10);
% Weights, one per row in the order of the tasks: ones are no weights, and
% a weight of 2 on task 2's second row is that row given twice.
plain = cell(1, 6);
[plain{:}] = quorvel_fast_mex(args{:});
ones9 = cell(1, 6);
[ones9{:}] = quorvel_fast_mex(args{:}, struct('weights', ones(9, 1)));
assert(isequaln(plain, ones9), 'weights of 1 give the bits of no weights');
twice = tasks;
twice(2).X = tasks(2).X([1 2 2 3 4], :);
twice(2).y = tasks(2).y([1 2 2 3 4]);
tight = struct('tolerance', 1e-8);
[a1, t1, b1, x1, y1, n1, copies] = quorvel_fast_mex(twice, [1 0], [0.7 1], 1, 0.5, tight);
tight.weights = [1 1 1 1 1 1 2 1 1];
[a2, t2, b2, x2, y2, n2, weighted] = quorvel_fast_mex(tasks, [1 0], [0.7 1], 1, 0.5, tight);
assert(abs(weighted.objective - copies.objective) <= 1e-9 * copies.objective, 'a weight of 2 is the row twice');
expect_error('Option "weights" holds 8 weights for 9 training rows: give one per row, in the order of the tasks (task 1''s rows, then task 2''s, ...).', ...
             6, @quorvel_fast_mex, args{:}, struct('weights', ones(8, 1)));
expect_error('but weights(3) is -1: give a weight above 0, or leave the row out.', 6, @quorvel_fast_mex, args{:}, ...
             struct('weights', [1 1 -1 1 1 1 1 1 1]));
% The help text beside the module shows the call form, and its example runs.
body = get_help_text('quorvel_fast_mex');
assert(~isempty(strfind(body, ...
  '[alpha, svTask, bias, svX, svY, nSV, info] = QUORVEL_FAST_MEX(tasks, ktype, kwidth, mu, C, options)')), ...
  'help quorvel_fast_mex shows its call form');
from = strfind(body, 'Example');
to = strfind(body, 'See also');
lines = strsplit(body(from(1):to(1) - 1), sprintf('\n'));
randn('state', 5);
evalc(strjoin(strtrim(lines(2:end)), sprintf('\n')));
assert(nSV > 0 && info.maxViolation <= 1e-6 && rows(pred) == 80, 'the help example');
fprintf('test_fast: %d of %d labels agree with quorvel_mex''s\n', agree, total);
