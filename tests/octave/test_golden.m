% Every bundled golden case through both modules: the six training outputs,
% the prediction on the test list and on the training list, bit for bit.
golden_dir = fullfile(fileparts(mfilename('fullpath')), '..', 'data', 'golden');
cases = dir(fullfile(golden_dir, '*.mat'));
assert(numel(cases) > 0, 'no golden cases in %s', golden_dir);
for k = 1:numel(cases)
  g = load(fullfile(golden_dir, cases(k).name));
  setup = {g.ktype, g.kwidth, g.mu, g.C};
  model = train_model(g.tasks, setup{:});
  expected = {g.expect_alpha, g.expect_svtask, g.expect_bias, g.expect_svX, g.expect_svY, g.expect_nsv};
  names = {'alpha', 'svTask', 'bias', 'svX', 'svY', 'nSV'};
  for m = 1:6
    assert(isequaln(model{m}, expected{m}) && same_bits(model{m}, expected{m}), ...
           '%s: training output %s differs', cases(k).name, names{m});
  end
  [pred, err] = predquorvel_mex(g.test, setup{:}, model{:});
  assert(same_bits(pred, g.expect_pred) && same_bits(err, g.expect_err), ...
         '%s: prediction on the test tasks differs', cases(k).name);
  [pred, err] = predquorvel_mex(g.tasks, setup{:}, model{:});
  assert(same_bits(pred, g.expect_tpred) && same_bits(err, g.expect_terr), ...
         '%s: prediction on the training tasks differs', cases(k).name);
end
printf('test_golden: every case bit for bit\n');
