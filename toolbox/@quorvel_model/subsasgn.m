function model = subsasgn(model, s, value)
%SUBSASGN  model.field = value sets a field the model has, as in a
%   struct; new fields are refused (the model's fields are fixed).
  if ~strcmp(s(1).type, '.') || ~any(strcmp(s(1).subs, fieldnames(struct(model))))
    error('quorvel:badModel', 'quorvel_model: a model has fixed fields; use struct(model) for a struct to extend.');
  end
  model = quorvel_model(builtin('subsasgn', struct(model), s, value));
end
