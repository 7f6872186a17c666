"""Every example of docs/python.md, run in a fresh folder: its standard
output must be the text block that follows it."""
import os
import re
import subprocess
import sys

import pytest

import mutar

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def examples():
    with open(os.path.join(ROOT, "docs", "python.md")) as f:
        text = f.read()
    found = re.findall(r"```python\n(.*?)```\n(?:\n```text\n(.*?)```\n)?", text, re.S)
    assert found, "docs/python.md holds no example"
    return found


EXAMPLES = examples()


@pytest.mark.parametrize("code,want", EXAMPLES, ids=[f"example {i + 1}" for i in range(len(EXAMPLES))])
def test_example(code, want, tmp_path):
    # The examples import the module that these tests import.
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(mutar.__file__)))
    r = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True,
                       text=True, env=env)
    assert r.returncode == 0, r.stderr
    assert r.stdout == want
