function value = subsref(model, s)
%SUBSREF  model.field reads a field, as of a struct.
  value = builtin('subsref', struct(model), s);
end
