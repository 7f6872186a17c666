"""The Python module mutar, built by the project's CMake build (the option
MUTAR_PYTHON) for the interpreter that runs this file.

    /usr/bin/python3 -m pip install --no-build-isolation ./python

configures a build of its own in pip's build folder. MUTAR_BUILD_DIR names
a build folder already configured with MUTAR_PYTHON for this interpreter,
whose module is then built and taken as it is."""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(mutar VERSION ([0-9.]+)", f.read()).group(1)


class cmakebuild(build_ext):
    def build_extension(self, ext):
        build = os.environ.get("MUTAR_BUILD_DIR")
        if not build:
            build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
            subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                            "-DMUTAR_TESTS=OFF", "-DMUTAR_PYTHON=ON",
                            "-DPython3_EXECUTABLE=" + sys.executable], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(6, os.cpu_count() or 1)))
        subprocess.run(["cmake", "--build", build, "--target", "mutar_python", "--parallel", jobs],
                       check=True)
        name = os.path.basename(self.get_ext_filename(ext.name))
        dest = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(os.path.join(build, "python", name), dest)


class nosdist(sdist):
    """The module builds from the project's source tree, above this folder,
    which a source distribution of this folder would not hold."""

    def run(self):
        sys.exit("mutar: no source distribution; install from the project's source tree "
                 "(pip install --no-build-isolation ./python)")


setup(
    name="mutar",
    version=version(),
    description="Exact multi-pattern replacement of bytes, leftmost first: the engines of mutarm",
    license="Expat",
    python_requires=">=3.9",
    ext_modules=[Extension("mutar", sources=[])],
    cmdclass={"build_ext": cmakebuild, "sdist": nosdist},
    zip_safe=False,
)
