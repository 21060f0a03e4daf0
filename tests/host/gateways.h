// The gateways as built for the test host: each one's mexFunction,
// renamed at compile time so that all fit in one program.
#pragma once

#include "mex.h"

extern "C" {
void quorvel_mex_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void quorvel_fast_mex_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void predquorvel_mex_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
}
