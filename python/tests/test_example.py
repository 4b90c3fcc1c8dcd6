"""The example examples/rename_matching.py: every matching name renamed in
one undo step, as a function and as a script."""
import os
import subprocess
import sys

import pytest

import kestrelmodel
from rename_matching import rename_matching

SCRIPT = os.path.join(os.path.dirname(sys.modules["rename_matching"].__file__), "rename_matching.py")


@pytest.fixture
def bolts(path):
    with kestrelmodel.create(path) as m:
        box = m.add_domain()
        for name in ("Bolt M8", "Bolt M10", "Bracket", "bolt m8"):
            m.add_object(name, domain=box)
        m.add_object("Bolt M12")
        m.save()
    return path


def names(path):
    with kestrelmodel.open(path) as m:
        return [n.name for n in m.walk(kestrelmodel.NodeKind.MODEL_OBJECTS)]


def script(*args):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)


def test_every_match_is_renamed_in_one_step(bolts):
    with kestrelmodel.open(bolts) as m:
        renamed = rename_matching(m, r"^Bolt M(\d+)$", r"Screw M\1")
        assert [(n.key, old, n.name) for n, old in renamed] == [
            ("1.1", "Bolt M8", "Screw M8"), ("1.2", "Bolt M10", "Screw M10"), ("2", "Bolt M12", "Screw M12")]
        assert m.undo_history == [r"rename /^Bolt M(\d+)$/"]
        m.undo()
        assert [n.name for n in m.walk(kestrelmodel.NodeKind.MODEL_OBJECTS)] == [
            "Bolt M8", "Bolt M10", "Bracket", "bolt m8", "Bolt M12"]


def test_a_failure_half_way_renames_nothing(bolts):
    with kestrelmodel.open(bolts) as m:
        with pytest.raises(kestrelmodel.Error) as raised:
            # the two bolts are renamed, then the bracket's new name is refused
            rename_matching(m, r"^B\w+", lambda match: "\ud800" if match[0] == "Bracket" else "Screw")
        assert raised.value.code == "KVMODEL_BAD_TEXT"
        assert m.undo_history == [] and not m.is_modified
        assert [n.name for n in m.walk(kestrelmodel.NodeKind.MODEL_OBJECTS)][:3] == ["Bolt M8", "Bolt M10", "Bracket"]


def test_the_script_saves_or_undoes(bolts):
    dry = script(bolts, "M8$", "M8x1", "--dry-run")
    assert dry.returncode == 0, dry.stderr
    assert dry.stdout.splitlines() == [
        "1.1: 'Bolt M8' -> 'Bolt M8x1'", "1 renamed in one step: 'rename /M8$/'", "dry run: undone, nothing saved"]
    assert names(bolts)[0] == "Bolt M8"
    done = script(bolts, "(?i)^bolt", "Screw")
    assert done.returncode == 0, done.stderr
    assert names(bolts) == ["Screw M8", "Screw M10", "Bracket", "Screw m8", "Screw M12"]


@pytest.mark.parametrize("args,rc,says", [
    (["{missing}", "x", "y"], 1, "KVMODEL_NO_SUCH_FILE"),
    (["{model}", "(", "y"], 2, "PATTERN"),
    (["{model}", "nothing like it", "y"], 0, "no name matches"),
])
def test_the_script_says_what_went_wrong(bolts, tmp_path, args, rc, says):
    args = [a.format(model=bolts, missing=str(tmp_path / "none.kvdb")) for a in args]
    run = script(*args)
    assert run.returncode == rc
    assert says in run.stdout + run.stderr
