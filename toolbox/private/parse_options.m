function opts = parse_options(caller, known, args)
%PARSE_OPTIONS  Name-value options of a toolbox function, checked.
%   OPTS = PARSE_OPTIONS(CALLER, KNOWN, ARGS) reads the pairs in the cell
%   ARGS against KNOWN, an N x 3 cell of {name, default, kind} rows, and
%   returns a struct with one field per name: the value given or the
%   default. Names match without regard to case; a name given twice keeps
%   its last value. KIND says what a value must be (see check_value).
%   A name not in KNOWN raises quorvel:unknownOption, a value of the wrong
%   kind quorvel:badOption; both messages start with CALLER and name the
%   option. Argument numbers in messages count the one fixed argument
%   (the tasks) before ARGS.

  names = known(:, 1);
  opts = struct();
  for k = 1:numel(names)
    opts.(names{k}) = known{k, 2};
  end
  if mod(numel(args), 2) ~= 0
    error('quorvel:badOption', '%s: options come in name-value pairs; %d arguments do not pair up.', ...
          caller, numel(args));
  end
  for a = 1:2:numel(args)
    name = args{a};
    if ~ischar(name) || size(name, 1) ~= 1
      error('quorvel:badOption', '%s: argument %d must be an option name (a character row).', caller, a + 1);
    end
    k = find(strcmpi(name, names));
    if isempty(k)
      error('quorvel:unknownOption', '%s: unknown option ''%s''; the options are %s.', caller, name, ...
            strjoin(names', ', '));
    end
    [value, problem] = check_value(known{k, 3}, args{a + 1});
    if ~isempty(problem)
      error('quorvel:badOption', '%s: option ''%s'' must be %s.', caller, names{k}, problem);
    end
    opts.(names{k}) = value;
  end
end

function [value, problem] = check_value(kind, value)
  % The value (a choice in its canonical spelling, a flag as logical) and
  % '' when it is of the kind, else what it must be.
  problem = '';
  isReal = isnumeric(value) && isreal(value) && ~issparse(value) && ~isempty(value);
  switch kind
    case 'positive'        % a scalar above 0; Inf allowed
      if ~(isReal && isscalar(value) && value > 0)
        problem = 'a real scalar above 0';
      end
    case 'finite positive'
      if ~(isReal && isscalar(value) && value > 0 && isfinite(value))
        problem = 'a finite real scalar above 0';
      end
    case 'positives'       % a vector of values above 0; Inf allowed
      if ~(isReal && isvector(value) && all(value > 0))
        problem = 'a real vector of values above 0';
      end
    case 'finite positives'
      if ~(isReal && isvector(value) && all(value > 0) && all(isfinite(value)))
        problem = 'a real vector of finite values above 0';
      end
    case 'count'           % a whole number >= 0
      if ~(isReal && isscalar(value) && value >= 0 && value == floor(value) && isfinite(value))
        problem = 'a whole number, 0 or more';
      end
    case 'folds'
      if ~(isReal && isscalar(value) && value >= 2 && value == floor(value) && isfinite(value))
        problem = 'a whole number, 2 or more';
      end
    case 'flag'
      if (islogical(value) || isReal) && isscalar(value) && (value == 0 || value == 1)
        value = logical(value);
      else
        problem = 'true or false';
      end
    case 'kernel'
      [value, problem] = choice(value, {'gaussian', 'linear'});
    case 'solver'
      [value, problem] = choice(value, {'fast', 'exact'});
    case 'shape'
      [value, problem] = choice(value, {'ovr', 'ovo'});
    case 'any'             % checked by the caller, against the data
      return;
    otherwise
      error('quorvel:internal', 'parse_options: unknown kind %s.', kind);
  end
  if isReal && isempty(problem) && ~islogical(value)
    value = double(value);
  end
end

function [value, problem] = choice(value, allowed)
  problem = '';
  if ischar(value) && size(value, 1) == 1 && any(strcmpi(value, allowed))
    value = allowed{strcmpi(value, allowed)};
  else
    problem = ['''' strjoin(allowed, ''' or ''') ''''];
  end
end
