function tasks = small_tasks()
% SMALL_TASKS  Two tasks of two features with labels -1/+1 that train to
% support vectors in both tasks.
  tasks(1).X = [0 0.5; 1 0.1; 0.2 1; 0.9 0; 0.5 0.8];
  tasks(1).y = [-1; 1; -1; 1; 1];
  tasks(2).X = [0.3 0.6; 0.7 0.2; 0.1 0.8; 0.9 0.1];
  tasks(2).y = [1; -1; 1; -1];
end
