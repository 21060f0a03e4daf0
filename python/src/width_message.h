// The binding's message for a Gaussian width whose square underflows or
// overflows (kernels.h), shared by the fit and predict entries. The widths
// reach _core as (sigma, task_sigma), so the message names them so.
#pragma once

#include "kernels.h"

namespace quorvel::python {

inline const char* widthMessage(const KernelSetup& kernels) {
    switch (widthFault(kernels.sharedKernel)) {
        case WidthFault::squareUnderflows:
            return "The shared kernel's Gaussian width (sigma) is too small: its square underflows. "
                   "Use a width from 1.5e-154 to 1.3e+154 in size.";
        case WidthFault::squareOverflows:
            return "The shared kernel's Gaussian width (sigma) is too large: its square overflows. "
                   "Use a width from 1.5e-154 to 1.3e+154 in size.";
        case WidthFault::none: break;
    }
    switch (widthFault(kernels.taskKernel)) {
        case WidthFault::squareUnderflows:
            return "The task kernel's Gaussian width (task_sigma) is too small: its square underflows. "
                   "Use a width from 1.5e-154 to 1.3e+154 in size.";
        case WidthFault::squareOverflows:
            return "The task kernel's Gaussian width (task_sigma) is too large: its square overflows. "
                   "Use a width from 1.5e-154 to 1.3e+154 in size.";
        case WidthFault::none: break;
    }
    return nullptr;
}

}  // namespace quorvel::python
