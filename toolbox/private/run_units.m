function results = run_units(caller, unit, order, mode, verbose)
%RUN_UNITS  RESULTS{u} = UNIT(u) for every unit u, taken in the given
%   ORDER (a permutation of 1..count: the costliest first, so that no
%   worker is left with a long one at the end), serially or in parallel
%   (MODE as from parallel_mode), with a progress line of CALLER when
%   VERBOSE. The
%   units go in batches, so that the line moves between them: one unit at
%   a time serially, a quarter of them (at least 8 per worker) in parallel,
%   where each batch forks its workers anew and waits for its slowest unit.
%   Each result depends on its unit alone, so every mode and order gives
%   the same results.
  count = numel(order);
  results = cell(count, 1);
  workers = worker_count(mode);
  if strcmp(mode, 'serial')
    batch = 1;
  else
    batch = max(8 * workers, ceil(count / 4));
  end
  % A handle to the private function, taken here where it is in scope: the
  % workers call it from outside this folder.
  guard = @guarded_unit;
  guarded = @(u) guard(unit, u);
  started = tic;
  shown = '';
  lastShown = -Inf;
  for first = 1:batch:count
    units = order(first:min(first + batch - 1, count));
    switch mode
      case 'parcellfun'
        % A worker's error comes back as a value and is raised here, with
        % its own identifier and message. The worker catches it itself:
        % parcellfun's own error handling replaces an error raised in an
        % .m file by one about its package list.
        part = parallel_part(caller, workers, guarded, units);
        for j = 1:numel(part)
          if isstruct(part{j}) && isfield(part{j}, 'workerError')
            failure = part{j}.workerError;
            error(struct('identifier', failure.identifier, 'message', failure.message));
          end
        end
      case 'parfor'
        part = cell(1, numel(units));
        parfor j = 1:numel(units)
          part{j} = unit(units(j));
        end
      otherwise
        part = {unit(units(1))};
    end
    results(units) = part(:);
    done = min(first + batch - 1, count);
    if verbose && (toc(started) - lastShown >= 0.5 || done == count)
      lastShown = toc(started);
      shown = show_progress(caller, shown, done, count, lastShown);
    end
  end
  if verbose && ~isempty(shown)
    fprintf('\n');
  end
end

function part = parallel_part(caller, workers, guarded, units)
  % parcellfun over UNITS. Ctrl-C lands in parcellfun's wait for its
  % workers, which then fails with an error of its own ("could not
  % receive result"), not Octave's interrupt: that failure ends the call
  % as an interrupted training does, after the workers (still training,
  % when the signal reached this process alone) are stopped, so that the
  % next call starts afresh.
  try
    part = parcellfun(min(workers, numel(units)), guarded, num2cell(units), 'UniformOutput', false, ...
                      'VerboseLevel', 0);
  catch failure %#ok<NASGU> its message is parcellfun's, not the user's
    try
      parcellfun_set_nproc(0);
    catch
    end
    error('quorvel:interrupted', '%s: Training was interrupted (Ctrl-C, or a parallel worker ended).', caller);
  end
end

function n = worker_count(mode)
  switch mode
    case 'parcellfun'
      n = nproc();
    case 'parfor'
      pool = gcp('nocreate');
      n = pool.NumWorkers;
    otherwise
      n = 1;
  end
end

function shown = show_progress(caller, shown, done, count, elapsed)
  % Overwrites the previous line with backspaces (the MATLAB command window
  % and terminals alike), padded so no old character is left.
  left = elapsed / done * (count - done);
  text = sprintf('%s: %d of %d trainings, %s left', caller, done, count, duration_text(left));
  fprintf('%s%s', repmat(sprintf('\b'), 1, numel(shown)), text);
  if numel(text) < numel(shown)
    pad = numel(shown) - numel(text);
    fprintf('%s%s', repmat(' ', 1, pad), repmat(sprintf('\b'), 1, pad));
  end
  shown = text;
end

function s = duration_text(seconds)
  if seconds < 60
    s = sprintf('%.0f s', seconds);
  elseif seconds < 3600
    s = sprintf('%d min %02d s', floor(seconds / 60), round(mod(seconds, 60)));
  else
    s = sprintf('%d h %02d min', floor(seconds / 3600), round(mod(seconds, 3600) / 60));
  end
end
