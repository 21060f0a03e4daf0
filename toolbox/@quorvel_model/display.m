function display(model)
%DISPLAY  What typing the model's name shows: a summary in a few lines.
  name = inputname(1);
  if isempty(name)
    name = 'ans';
  end
  fprintf('%s =\n\n', name);
  disp(model);
  fprintf('\n');
end
