function text = value_text(values)
%VALUE_TEXT  One label or task id (or a list) as a user would write it:
%   numbers as %g, logicals as true/false, text in single quotes; a list
%   joined by commas.
  if iscell(values) || ischar(values) || isa(values, 'string') || isa(values, 'categorical')
    if ischar(values)
      values = cellstr(values);
    else
      values = cellstr(values);
    end
    parts = cellfun(@(v) ['''' v ''''], values(:)', 'UniformOutput', false);
  elseif islogical(values)
    names = {'false', 'true'};
    parts = names(double(values(:)') + 1);
  else
    % + 0 writes a label of -0 (0 * -1, say) as the 0 the user means.
    parts = arrayfun(@(v) sprintf('%g', v + 0), double(values(:)'), 'UniformOutput', false);
  end
  text = strjoin(parts, ', ');
end
