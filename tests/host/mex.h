// The MEX calls our gateways make, declared over the test host's own array
// type (host.h). Only what the gateways use is here; a gateway that needs
// another call will not compile against this host until it is added.
#pragma once

#include <cstddef>

struct mxArray;  // defined by the test host
using mwSize = std::size_t;
using mwIndex = std::size_t;
enum mxComplexity { mxREAL = 0, mxCOMPLEX = 1 };
using mxLogical = bool;

extern "C" {

bool mxIsStruct(const mxArray* array);
bool mxIsDouble(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
std::size_t mxGetNumberOfElements(const mxArray* array);
std::size_t mxGetM(const mxArray* array);
std::size_t mxGetN(const mxArray* array);
mwSize mxGetNumberOfDimensions(const mxArray* array);
double* mxGetPr(const mxArray* array);
mxArray* mxGetField(const mxArray* array, mwIndex index, const char* name);
mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity complexity);
bool mxIsLogical(const mxArray* array);
mxLogical* mxGetLogicals(const mxArray* array);
int mxGetNumberOfFields(const mxArray* array);
const char* mxGetFieldNameByNumber(const mxArray* array, int number);
mxArray* mxCreateStructMatrix(mwSize rows, mwSize cols, int fieldCount, const char** names);
// Stores value (a matrix the call created) in the field; the struct owns it.
void mxSetField(mxArray* array, mwIndex index, const char* name, mxArray* value);
void* mxCalloc(std::size_t count, std::size_t width);
void mxFree(void* block);
// Raise a host error: do not return (the test host throws). The second
// formats its message as printf does, under the given identifier.
void mexErrMsgTxt(const char* message);
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);

// Each gateway is built for the test host with its entry renamed (see
// CMakeLists.txt), so both live in one test program.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
}
