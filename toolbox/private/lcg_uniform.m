function [u, state] = lcg_uniform(n, state)
%LCG_UNIFORM  N numbers in (0, 1) from Park and Miller's minimal standard
%   generator, and the state to go on from. Every product stays below
%   2^53, so doubles hold it exactly and MATLAB and Octave draw the same
%   numbers; the host's own random state is neither read nor changed.
%   STATE is a whole number in [1, 2^31 - 2].
  m = 2147483647;
  u = zeros(n, 1);
  for i = 1:n
    state = mod(16807 * state, m);
    u(i) = state / m;
  end
end
