function package_smoke(referenceFile)
% PACKAGE_SMOKE  Trains and predicts with whatever quorvel_mex,
% predquorvel_mex and toolbox are on the path. With no file already at
% referenceFile it writes the outputs there; else it checks that they are
% the same bits as those written (the installed package against the
% modules of the build). Used by package_test.sh.
  tasks = cv_tasks();
  model = quorvel_train(tasks, 'Solver', 'exact', 'Sigma', 0.8, 'C', 3, 'Mu', 0.5);
  [labels, scores, err, taskErr] = quorvel_predict(model, tasks);
  cv = quorvel_cv(tasks, 'KFold', 2, 'Solver', 'exact', 'Sigma', 0.8);
  assert(model.nSV > 0 && isequal(labels, 2 * (scores > 0) - 1), 'the package trains and predicts');
  assert(~isempty(strfind(get_help_text('quorvel_mex'), 'QUORVEL_MEX(tasks, ktype, kwidth, mu, C)')) && ...
         ~isempty(strfind(get_help_text('quorvel_grid'), 'QUORVEL_GRID')), 'the help texts are served');
  outputs = {model.alpha, model.svTask, model.bias, model.svX, model.svY, model.nSV, scores, err, taskErr, ...
             cv.errors};
  if ~exist(referenceFile, 'file')
    save('-v7', referenceFile, 'outputs');
    return;
  end
  reference = load(referenceFile);
  for k = 1:numel(outputs)
    assert(same_bits(outputs{k}, reference.outputs{k}), 'output %d: the same bits as the build''s modules', k);
  end
  fprintf('package_smoke: %s and its toolbox give the build''s bits.\n', which('quorvel_mex'));
end
