function optimum_to_text(matfile, txtfile)
%OPTIMUM_TO_TEXT  Writes one problem with its optimum (a .mat file) as text.
%   optimum_to_text('o1_rbf_T3.mat', 'o1_rbf_T3.txt') writes the blocks of
%   the golden cases' text form: a header 'name rows cols', then the rows;
%   every number with 17 significant digits, so strtod reads it back exactly.
  s = load(matfile);
  fid = fopen(txtfile, 'w');
  [~, name] = fileparts(matfile);
  fprintf(fid, '# %s: a problem and the optimum of its dual (alpha_opt, bias_opt, objective).\n', name);
  write_tasks(fid, 'tasks', s.tasks);
  write_block(fid, 'ktype', s.ktype);
  write_block(fid, 'kwidth', s.kwidth);
  write_block(fid, 'mu', s.mu);
  write_block(fid, 'C', s.C);
  write_tasks(fid, 'test_tasks', s.test);
  write_block(fid, 'alpha_opt', s.alpha_opt);
  write_block(fid, 'bias_opt', s.bias_opt);
  write_block(fid, 'objective', s.objective);
  fclose(fid);
end

function write_tasks(fid, name, tasks)
  fprintf(fid, '%s %d 0\n', name, numel(tasks));
  for t = 1:numel(tasks)
    write_block(fid, 'X', tasks(t).X);
    write_block(fid, 'y', tasks(t).y(:));
  end
end

function write_block(fid, name, m)
  fprintf(fid, '%s %d %d\n', name, size(m, 1), size(m, 2));
  for r = 1:size(m, 1)
    fprintf(fid, '%s\n', strtrim(sprintf('%.17g ', m(r, :))));
  end
end
