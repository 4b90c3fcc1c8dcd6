"""One file, two readers: a model Python writes is what kvmodel lists, and a
model kvmodel makes is what Python reads."""
import json
import subprocess

import kestrelmodel


def run(kvmodel, *args):
    done = subprocess.run([kvmodel, *args], capture_output=True, text=True, encoding="utf-8")
    assert done.returncode == 0, done.stderr
    return done.stdout


def listed(kvmodel, path):
    nodes = json.loads(run(kvmodel, "ls", path, "--json"))["nodes"]
    return [(n["key"], n["type"], n.get("name"), n.get("description"), n.get("globalUniqueId")) for n in nodes]


def test_kvmodel_reads_what_python_wrote(path, kvmodel):
    with kestrelmodel.create(path) as m:
        frame = m.add_domain()
        bracket = m.add_object("Tr\u00e4ger", "Stahl, 2\u00a0mm", domain=frame)
        m.make_transient(m.add_object("scratch", domain=frame))
        m.add_object("Bolt")
        with m.transaction("rename"):
            m.rename(bracket, "Tr\u00e4ger A")
        m.save()
        ids = {n.key: n.global_unique_id for n in m.walk()}
    assert listed(kvmodel, path) == [
        ("1", "domain", None, None, ids["1"]),
        ("1.1", "model object", "Tr\u00e4ger A", "Stahl, 2\u00a0mm", ids["1.1"]),
        ("2", "model object", "Bolt", "", ids["2"]),
    ], "the transient object is not in the file"
    assert "sound" in run(kvmodel, "check", path)


def test_python_reads_what_kvmodel_wrote(path, kvmodel):
    run(kvmodel, "new", path)
    run(kvmodel, "add", path, "Fasteners", "--domain")  # domain 1 with 1.1
    run(kvmodel, "add", path, "Bolt M8", "--in", "1", "--description", "verzinkt \u2013 8.8")
    run(kvmodel, "rename", path, "1.1", "Befestigung")
    expected = listed(kvmodel, path)
    with kestrelmodel.open(path) as m:
        got = [(n.key, "domain" if n.is_domain else "model object", n.name if n.is_model_object else None,
                n.description if n.is_model_object else None, n.global_unique_id) for n in m.walk()]
        assert got == expected
        assert [n.key for n in m.find("Bolt M8")] == ["1.2"]
        assert not m.is_modified and m.undo_history == []
        m.describe(m.look_up("1.2"), "plain")
        m.save()
    assert listed(kvmodel, path)[2][3] == "plain", "Python's save is read back by kvmodel"
