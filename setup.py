"""The Python package quorvel (python/): quorvel._core, built from the core
(core/) and the binding (python/src/), and the estimator in python/quorvel.

Everything comes from Debian's archive (see scripts/setup.sh): setuptools,
the pybind11 headers (pybind11-dev, in /usr/include) and the Python headers.
Build it without pip's build isolation, which would try to download them:

    pip install --no-build-isolation .
"""
import platform
from pathlib import Path

from setuptools import Extension, setup

# setuptools wants source paths relative to this file's folder.
here = Path(__file__).resolve().parent
core = Path("core")
# Every floor of the core (vector/, model/, exact/, and fast/ where present)
# is compiled in, so the source list never lags behind core/CMakeLists.txt.
floors = sorted(p.relative_to(here) for p in (here / core).iterdir() if p.is_dir())
sources = sorted(str(p.relative_to(here)) for floor in floors for p in (here / floor).glob("*.cpp"))
binding = Path("python") / "src"
sources += sorted(str(p.relative_to(here)) for p in (here / binding).glob("*.cpp"))

# The core's builds must round alike: no fused multiply-add, never
# -ffast-math (the same flags as CMakeLists.txt).
flags = ["-std=c++20", "-O3", "-ffp-contract=off", "-pthread", "-fvisibility=hidden"]
macros = []
# The C library's exp entry past its errno wrapper (core/vector/library_exp.h):
# glibc on x86-64, as core/CMakeLists.txt detects it; same values either way.
if platform.machine() == "x86_64" and platform.libc_ver()[0] == "glibc":
    macros.append(("QUORVEL_EXP_ENTRY", "1"))

setup(
    package_dir={"": "python"},
    packages=["quorvel"],
    ext_modules=[
        Extension(
            "quorvel._core",
            sources=sources,
            include_dirs=[str(p) for p in floors] + [str(binding)],
            define_macros=macros,
            extra_compile_args=flags,
            extra_link_args=["-pthread", "-lm"],
            language="c++",
        )
    ],
)
