% The user documentation held to the modules: both help texts are found
% beside the modules; every error message a help text quotes is the one the
% module raises for that fault; the examples of the help texts and of the
% modules' reference (docs/modules.md) run and give outputs of the
% documented shapes; the README's quick start runs and prints what the
% README says; every link between the README, docs/ and
% bench/README.md leads to a file that is there, and to a heading of it.
1;  % a script file whose helper functions come first

function part = text_between(body, from, to)
  % body from the first `from` up to the first `to` after it.
  start = strfind(body, from);
  assert(~isempty(start), 'the text has no "%s"', from);
  stop = strfind(body(start(1):end), to);
  assert(~isempty(stop), 'the text has no "%s" after "%s"', to, from);
  part = body(start(1):start(1) + stop(1) - 2);
end

function code = example_of(body)
  % The lines between "Example" and "See also", without their indentation.
  lines = strsplit(text_between(body, 'Example', 'See also'), sprintf('\n'));
  code = strjoin(strtrim(lines(2:end)), sprintf('\n'));
end

function [tasks, alpha, svTask, bias, svX, svY, nSV, pred, err, perTask] = run_help_examples(trainCode, predictCode)
  randn('state', 5);
  evalc(trainCode);  % evalc: the examples' unterminated lines print nothing here
  evalc(predictCode);
end

function slugs = heading_anchors(body)
  % The anchors a markdown viewer gives the headings: lower case, the
  % punctuation dropped, each space a hyphen.
  headings = regexp(body, '^#+ +([^\n]*)$', 'tokens', 'lineanchors');
  slugs = cell(1, numel(headings));
  for k = 1:numel(headings)
    slug = regexprep(lower(strtrim(headings{k}{1})), '[^a-z0-9 _-]', '');
    slugs{k} = strrep(slug, ' ', '-');
  end
end

function check_links(root, page)
  % Every relative link and image of the markdown file page (a path from
  % root) names a file that exists and, after a #, a heading of that file.
  body = fileread(fullfile(root, page));
  folder = fileparts(page);
  links = regexp(body, '\]\(([^)\s]+)\)', 'tokens');
  assert(~isempty(links), '%s has links', page);
  for k = 1:numel(links)
    target = links{k}{1};
    if ~isempty(regexp(target, '^[a-z]+:', 'once'))
      continue;  % a web address
    end
    hash = find(target == '#', 1);
    if isempty(hash)
      file = target;
      anchor = '';
    else
      file = target(1:hash - 1);
      anchor = target(hash + 1:end);
    end
    if isempty(file)
      path = fullfile(root, page);
    else
      path = fullfile(root, folder, file);
    end
    assert(exist(path, 'file') ~= 0, '%s links to %s, which is not there', page, target);
    if ~isempty(anchor)
      assert(any(strcmp(anchor, heading_anchors(fileread(path)))), ...
             '%s links to %s, which has no heading "%s"', page, target, anchor);
    end
  end
end

function [printed, nSV, pred] = run_readme_example(code)
  randn('state', 5);
  printed = evalc(code);
end

function printed = run_quick_start(root, code)
  % The README's quick start in a workspace of its own, from the root of the
  % tree (it reads demo/data/heart.txt), back in the caller's folder after.
  here = pwd;
  back = onCleanup(@() cd(here));
  cd(root);
  add_toolbox();
  printed = evalc(code);
end

root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
helpText.quorvel_mex = get_help_text('quorvel_mex');
helpText.predquorvel_mex = get_help_text('predquorvel_mex');
callForms = {
  'quorvel_mex',     '[alpha, svTask, bias, svX, svY, nSV] = QUORVEL_MEX(tasks, ktype, kwidth, mu, C)'
  'predquorvel_mex', '[pred, err, scores] = PREDQUORVEL_MEX(test, ktype, kwidth, mu, C, ...'
};
for k = 1:rows(callForms)
  assert(~isempty(strfind(helpText.(callForms{k, 1}), callForms{k, 2})), ...
         'help %s shows its call form', callForms{k, 1});
end

% {module, quoted message, outputs requested, inputs that cause it}.
tasks = small_tasks();
setup = {[1 0], [0.7 1], 1, 10};
model = train_model(tasks, setup{:});
zeroOne = tasks;
zeroOne(2).y = (zeroOne(2).y + 1) / 2;
% Task 1 of two columns, task 2 without rows, task 3 of three.
threeWide = [tasks(1), struct('X', zeros(0, 2), 'y', []), struct('X', ones(2, 3), 'y', [1; -1])];
shortY = tasks;
shortY(1).y(end) = [];
% Test task 1 without rows, so that only task 2 is wider than the model.
wideTest = tasks;
wideTest(1).X = zeros(0, 2);
wideTest(1).y = [];
wideTest(2).X = [wideTest(2).X, ones(4, 1)];
fewRows = model;
fewRows{4} = fewRows{4}(1:end - 1, :);
documented = {
  'quorvel_mex', '5 inputs required.', 6, [{tasks}, setup(1:3)], 'quorvel:inputCount'
  'quorvel_mex', '6 outputs required.', 1, [{tasks}, setup], 'quorvel:outputCount'
  'quorvel_mex', 'Input must be a structure.', 6, [{[1 2; 3 4]}, setup], 'quorvel:badInput'
  'quorvel_mex', 'Labels of task 2 must be -1 or +1.', 6, [{zeroOne}, setup], 'quorvel:badInput'
  'quorvel_mex', 'Tasks 1 and 3 differ in the number of columns of "X".', 6, [{threeWide}, setup], ...
                 'quorvel:badInput'
  'quorvel_mex', 'Field "y" of task 1 holds fewer labels than "X" has rows.', 6, [{shortY}, setup], ...
                 'quorvel:badInput'
  'quorvel_mex', 'Input 3 must be a real double array with at least two elements.', 6, ...
                 {tasks, [1 0], 0.7, 1, 10}, 'quorvel:badInput'
  'predquorvel_mex', '11 inputs required.', 2, [{tasks}, setup, model(1:5)], 'quorvel:inputCount'
  'predquorvel_mex', 'Input must be a structure.', 2, [{7}, setup, model], 'quorvel:badInput'
  'predquorvel_mex', 'Field "X" of test task 2 must have as many columns as input 9.', 2, ...
                     [{wideTest}, setup, model], 'quorvel:badInput'
  'predquorvel_mex', 'Input 8 has no bias for test task 3.', 2, [{[tasks, tasks(1)]}, setup, model], ...
                     'quorvel:badInput'
  'predquorvel_mex', 'Input 9 has fewer rows than the support count.', 2, [{tasks}, setup, fewRows], ...
                     'quorvel:badInput'
};
% Quoted too, but out of reach of a quick test (memory exhaustion, a
% training that runs to the step limit, Ctrl-C); the gateway suites cover them.
unreachable = {'Not enough memory.', 'Not enough memory for error cache.', ...
               'Training did not converge.', 'Training was interrupted.'};
for k = 1:rows(documented)
  [name, message] = documented{k, 1:2};
  assert(~isempty(strfind(helpText.(name), ['''' message ''''])), 'help %s quotes "%s"', name, message);
  expect_error_id(documented{k, 5}, message, documented{k, 3}, str2func(name), documented{k, 4}{:});
  % A fixed message's line in the help names its identifier (the examples of
  % bad inputs stand under one line that names quorvel:badInput).
  if ~strcmp(documented{k, 5}, 'quorvel:badInput') || strcmp(message, 'Input must be a structure.')
    line = regexp(helpText.(name), ['[^\n]*''' regexptranslate('escape', message) '''[^\n]*'], 'match', 'once');
    assert(~isempty(strfind(line, documented{k, 5})), 'help %s names %s beside "%s"', name, documented{k, 5}, message);
  end
end

% The other way round: every message quoted in a help text's list of errors
% is checked above or named as out of reach.
for name = {'quorvel_mex', 'predquorvel_mex'}
  errorList = text_between(helpText.(name{1}), 'Errors', 'Example');
  errorList = errorList(find(errorList == sprintf('\n'), 1):end);  % past the heading line
  quoted = regexp(errorList, '''([^'']+)''', 'tokens');
  assert(~isempty(quoted), 'help %s lists its errors', name{1});
  mine = documented(strcmp(documented(:, 1), name{1}), 2);
  for q = 1:numel(quoted)
    assert(any(strcmp(quoted{q}{1}, [mine; unreachable(:)])), ...
           'help %s quotes "%s", which no test here raises', name{1}, quoted{q}{1});
  end
end

% The help examples, in a workspace of their own: the training example
% first, since the prediction example uses its tasks.
[exTasks, alpha, svTask, bias, svX, svY, nSV, pred, err, perTask] = ...
    run_help_examples(example_of(helpText.quorvel_mex), example_of(helpText.predquorvel_mex));
N = numel(vertcat(exTasks.y));
assert(nSV > 0 && isequal(size(alpha), [nSV 1]) && isequal(size(svTask), [nSV 1]) && ...
       isequal(size(svX), [nSV 2]) && isequal(size(svY), [nSV 1]) && isequal(size(bias), [2 1]), ...
       'the help example trains to outputs of the documented shapes');
assert(isequal(size(pred), [N 2]) && isequal(pred(:, 2), repelem([1; 2], [40; 40])), ...
       'the help example predicts one row per sample, task numbers in column 2');
assert(isequal(size(perTask), [2 1]) && abs(mean(perTask) - err) < 1e-12, ...
       'the per-task error rates of the help example average to err (equal task sizes)');

% The five-line example of the modules' reference.
reference = fileread(fullfile(root, 'docs', 'modules.md'));
lines = strsplit(text_between(reference, 'Five lines', '## The fast module'), sprintf('\n'));
first = find(strncmp(lines, '    ', 4), 1);
last = first + find(~strncmp(lines(first:end), '    ', 4), 1) - 2;
[printed, nSV, pred] = run_readme_example(strjoin(strtrim(lines(first:last)), sprintf('\n')));
assert(isequal(size(pred), [160 2]) && nSV > 0, 'the five-line example trains and predicts');
assert(~isempty(regexp(printed, sprintf('^%d support vectors, training error 0\\.\\d{3}$', nSV), 'lineanchors')), ...
       'the five-line example prints its summary line, got "%s"', printed);

% The README's quick start in Octave, the flat form: it runs, prints its
% line and the model, and the README quotes the per-task errors it prints.
readme = fileread(fullfile(root, 'README.md'));
lines = strsplit(text_between(readme, '**In Octave or MATLAB**', 'It prints the test error'), sprintf('\n'));
first = find(strncmp(lines, '    ', 4), 1);
last = first + find(~strncmp(lines(first:end), '    ', 4), 1) - 2;
printed = run_quick_start(root, strjoin(strtrim(lines(first:last)), sprintf('\n')));
rates = regexp(printed, '^test error (\d+\.\d)%, per task \[([\d.]+) ([\d.]+)\]$', 'tokens', 'once', 'lineanchors');
assert(~isempty(rates), 'the quick start prints its line, got "%s"', printed);
assert(~isempty(strfind(printed, 'quorvel model: 2 tasks, 12 features, classes -1, 1')), ...
       'the quick start shows the model, got "%s"', printed);
quoted = sprintf('%s%% for the women, %s%% for the men', rates{2}, rates{3});
assert(~isempty(strfind(text_between(readme, 'It prints the test error', 'how to fix it'), quoted)), ...
       'the README quotes the quick start''s errors: "%s"', quoted);

% The links between the README and the pages it leads to.
for page = {'README.md', 'docs/modules.md', 'docs/threads.md', 'docs/internals.md', 'docs/toolbox.md', ...
            'docs/python.md', 'bench/README.md'}
  check_links(root, page{1});
end
