"""Models at a PostgreSQL server, from Python as from a file: made, changed,
saved and read back by another model and by kvmodel; two models saving the
same node; names that SQL spliced into text would break.

The tests' private cluster is started by ctest (the fixture pg.cluster); the
file KV_PG_ENV names holds the libpq variables that reach it."""
import json
import os
import subprocess
import uuid

import pytest

import kestrelmodel

from conftest import snapshot

TRICKY = [
    "it's",
    'say "hi"',
    "back\\slash\\",
    "a; DROP TABLE kestrelmodel_nodes; --",
    "'); DELETE FROM kestrelmodel_models; --",
    "Gr\u00fc\u00dfe aus K\u00f6ln, \u90e8\u54c1 \u21165 \u2713 \U0001f529",
]


@pytest.fixture(scope="module", autouse=True)
def cluster():
    """The cluster's variables in the environment (libpq and kvmodel read them there)."""
    path = os.environ.get("KV_PG_ENV", "")
    assert os.path.isfile(path), "KV_PG_ENV must name the cluster's variables: run through ctest"
    with open(path) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key:
                os.environ[key] = value


def name_of_own(text="py"):
    """A model name no other test uses (tests share the cluster)."""
    return "%s %s" % (text, uuid.uuid4().hex)


@pytest.fixture
def location():
    return "pg:#" + name_of_own()


def other_spelling(location):
    """The same model through another text: a second model in this process."""
    return "pg:dbname=%s#%s" % (os.environ["PGDATABASE"], location.split("#", 1)[1])


def listed(kvmodel, location):
    done = subprocess.run([kvmodel, "ls", location, "--json"], capture_output=True, text=True, encoding="utf-8")
    assert done.returncode == 0, done.stderr
    return [(n["key"], n.get("name"), n.get("description")) for n in json.loads(done.stdout)["nodes"]]


def made(location, *names):
    """A model at `location` with model objects named `names` at the top (keys 1, 2, ...), saved and closed."""
    with kestrelmodel.create(location) as m:
        for n in names:
            m.add_object(n, "about " + n)
        m.save()


def test_a_model_made_at_a_location_is_read_back_by_python_and_kvmodel(location, kvmodel):
    with kestrelmodel.create(location) as m:
        assert m.path == location
        frame = m.add_domain()
        m.add_object("Bracket", "steel, 2 mm", domain=frame)
        m.add_object("Bolt")
        m.make_transient(m.add_object("scratch"))
        m.save()
        assert not m.is_modified
    with kestrelmodel.open(location) as m:
        assert [n.key for n in m.walk()] == ["1", "1.1", "2"], "the transient object was not saved"
        m.rename(m.look_up("1.1"), "Bracket A")
        m.describe(m.look_up("2"), "zinc plated")
        m.remove(m.look_up("1"))
        m.add_object("Washer")
        m.save()
        expected = snapshot(m)
    with kestrelmodel.open(location) as again:
        assert snapshot(again) == expected
        assert not again.is_modified
        assert [n.key for n in again.find("Washer")] == ["3"]
    assert listed(kvmodel, location) == [("2", "Bolt", "zinc plated"), ("3", "Washer", "")]


@pytest.mark.parametrize(
    "make, code",
    [
        (lambda loc: kestrelmodel.create(loc), "KVMODEL_FILE_EXISTS"),
        (lambda loc: kestrelmodel.open(loc + " missing"), "DB_STORE_NO_MODEL"),
        (lambda loc: kestrelmodel.open("pg:password=hunter2#" + loc.split("#", 1)[1]), "KVMODEL_LOCATION"),
        (lambda loc: kestrelmodel.create("pg:password=hunter2#" + loc.split("#", 1)[1]), "KVMODEL_LOCATION"),
    ],
    ids=["create-existing", "open-missing", "open-with-password", "create-with-password"],
)
def test_a_location_that_cannot_serve_raises_the_stores_report(location, make, code):
    made(location, "Bracket")
    with pytest.raises(kestrelmodel.Error) as e:
        make(location)
    assert e.value.code == code
    assert "hunter2" not in str(e.value), "a password is never repeated"


def test_of_two_models_saving_one_node_the_second_gets_the_conflict_and_keeps_its_change(location):
    made(location, "Bracket", "Bolt")
    first = kestrelmodel.open(location)
    second = kestrelmodel.open(other_spelling(location))
    try:
        first.rename(first.look_up("1"), "Bracket A")
        second.rename(second.look_up("1"), "Bracket B")
        first.save()
        with pytest.raises(kestrelmodel.Error) as e:
            second.save()
        assert e.value.code == "DB_STORE_CONFLICT"
        assert "another client changed the node 1 since" in e.value.text
        assert e.value.text in str(e.value) and "DB_STORE_CONFLICT" in str(e.value)
        assert second.look_up("1").name == "Bracket B", "the refused change stays in memory"
        assert second.is_modified
        with pytest.raises(kestrelmodel.Error) as again:
            second.save()
        assert again.value.code == "DB_STORE_CONFLICT", "a save that is tried again is refused again"
    finally:
        second.close()
        first.close()
    with kestrelmodel.open(location) as m:
        assert [(n.key, n.name) for n in m.walk()] == [("1", "Bracket A"), ("2", "Bolt")], "the winner's save holds"


def test_two_models_saving_different_nodes_both_succeed(location):
    made(location, "Bracket", "Bolt")
    with kestrelmodel.open(location) as first, kestrelmodel.open(other_spelling(location)) as second:
        first.rename(first.look_up("1"), "Bracket A")
        second.describe(second.look_up("2"), "M8")
        first.save()
        second.save()
    with kestrelmodel.open(location) as m:
        assert [(n.key, n.name, n.description) for n in m.walk()] == [
            ("1", "Bracket A", "about Bracket"),
            ("2", "Bolt", "M8"),
        ]


@pytest.mark.parametrize("text", TRICKY)
def test_names_with_quotes_backslashes_semicolons_and_unicode_are_kept(text, kvmodel):
    location = "pg:#" + name_of_own(text)
    with kestrelmodel.create(location) as m:
        m.add_object(text, text)
        m.save()
        assert m.path == location
    with kestrelmodel.open(location) as m:
        assert [n.key for n in m.find(text)] == ["1"]
        assert m.look_up("1").description == text
        m.rename(m.look_up("1"), text + "!")
        m.save()
    assert listed(kvmodel, location) == [("1", text + "!", text)]
    with kestrelmodel.open(other_spelling(location)) as m:
        assert m.look_up("1").name == text + "!"
