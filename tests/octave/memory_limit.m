% Run by memory_limit_test.sh under a limit on the address space that holds
% one copy of X below but not a second: every call that cannot have its
% working memory must end with quorvel:noMemory and "Not enough memory.",
% again and again, and hold none of it after (once, Octave's own allocator
% raised its errors instead, and the memory of one block per row stayed
% with the heap). A small training still works after. Not a test_*.m: it
% needs the limit.
1;  % a script file whose helper functions come first

function quorvel_mex_outputs(module, tasks, setup)
  out = cell(1, 6);
  [out{:}] = module(tasks, setup{:});
end

function kb = resident_kb()
  status = fileread('/proc/self/status');
  kb = str2double(regexp(status, 'VmRSS:\s*(\d+)', 'tokens', 'once'));
end

n = 700000;
X = zeros(n, 100);
y = ones(n, 1);
y(1:2:end) = -1;
big = struct('X', {X}, 'y', {y});
small = struct('X', {[0 1; 1 0; 0.2 0.9; 0.8 0.1] * ones(2, 100) .* (1:100)}, 'y', {[-1; 1; -1; 1]});
setup = {[1 0], [1 1], 1, 10};
model = cell(1, 6);
[model{:}] = quorvel_mex(small, setup{:});

residentBefore = resident_kb();
calls = {
  'quorvel_mex',      @() quorvel_mex_outputs(@quorvel_mex, big, setup)
  'quorvel_fast_mex', @() quorvel_mex_outputs(@quorvel_fast_mex, big, setup)
  'predquorvel_mex',  @() predquorvel_mex(big, setup{:}, model{:})
};
for round = 1:3
  for k = 1:size(calls, 1)
    name = calls{k, 1};
    try
      calls{k, 2}();
      error('memory_limit:noError', '%s returned under the limit', name);
    catch err
      fprintf('%s, round %d: [%s] %s\n', name, round, err.identifier, err.message);
      assert(strcmp(err.identifier, 'quorvel:noMemory'), '%s: identifier %s', name, err.identifier);
      assert(~isempty(regexp(err.message, 'Not enough memory\.$', 'once')), '%s: %s', name, err.message);
    end
    grown = resident_kb() - residentBefore;
    assert(grown < 50000, '%s holds %d kB more after round %d', name, grown, round);
  end
end
again = cell(1, 6);
[again{:}] = quorvel_mex(small, setup{:});
for k = 1:6
  assert(same_bits(again{k}, model{k}), 'output %d of the small training differs', k);
end
fprintf('memory_limit: passed\n');
