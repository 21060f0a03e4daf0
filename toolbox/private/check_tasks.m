function [taskCount, dimension] = check_tasks(caller, tasks, needLabels)
%CHECK_TASKS  The task count and the feature count of a task list.
%   Raises quorvel:badTasks unless TASKS is a struct array with field X
%   (and y when NEEDLABELS). The shapes and values are left to the modules,
%   which check them and name the task at fault. DIMENSION is the column
%   count of the first task with rows (0 when no task has rows).
  if ~isstruct(tasks) || ~isfield(tasks, 'X') || (needLabels && ~isfield(tasks, 'y'))
    if needLabels
      what = 'fields X and y';
    else
      what = 'field X';
    end
    error('quorvel:badTasks', '%s: the tasks must be a struct array with %s (tasks(t).X, tasks(t).y).', ...
          caller, what);
  end
  taskCount = numel(tasks);
  dimension = 0;
  for t = 1:taskCount
    if size(tasks(t).X, 1) > 0
      dimension = size(tasks(t).X, 2);
      return;
    end
  end
end
