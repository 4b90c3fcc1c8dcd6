"""Every failure raises kestrelmodel.Error with the report's code and text,
and leaves the model as it was."""
import os

import pytest

import kestrelmodel
from conftest import snapshot


def other_models_node(m, tmp):
    other = kestrelmodel.create(os.path.join(tmp, "other.kvdb"))
    node = other.add_domain()
    other.close()
    return node


def removed(m):
    node = m.add_object("scratch")
    m.remove(node)
    return node


# (what, failing call given the model and a scratch folder, code)
FAILURES = [
    ("rename a domain", lambda m, t: m.rename(m.look_up("1"), "x"), "KVMODEL_NOT_A_MODEL_OBJECT"),
    ("describe a domain", lambda m, t: m.describe(m.look_up("1"), "x"), "KVMODEL_NOT_A_MODEL_OBJECT"),
    ("switch a domain", lambda m, t: m.make_transient(m.look_up("1")), "KVMODEL_NOT_A_MODEL_OBJECT"),
    ("add into a model object", lambda m, t: m.add_object("x", domain=m.look_up("2")), "KVMODEL_NOT_A_DOMAIN"),
    ("add a domain into a model object", lambda m, t: m.add_domain(m.look_up("2")), "KVMODEL_NOT_A_DOMAIN"),
    ("children of a model object", lambda m, t: m.children(m.look_up("2")), "KVMODEL_NOT_A_DOMAIN"),
    ("walk below a model object", lambda m, t: m.walk(below=m.look_up("2")), "KVMODEL_NOT_A_DOMAIN"),
    ("rename a removed node", lambda m, t: m.rename(removed(m), "x"), "KVMODEL_NO_SUCH_NODE"),
    ("remove another model's node", lambda m, t: m.remove(other_models_node(m, t)), "KVMODEL_NO_SUCH_NODE"),
    ("look up a malformed key", lambda m, t: m.look_up("1..2"), "KVMODEL_BAD_KEY"),
    ("look up the empty key, which names no node", lambda m, t: m.look_up(""), "KVMODEL_NO_SUCH_NODE"),
    ("look up a key of no node", lambda m, t: m.look_up("7.1"), "KVMODEL_NO_SUCH_NODE"),
    ("redo with nothing undone", lambda m, t: m.redo(), "KVMODEL_NOTHING_TO_REDO"),
    ("a lone surrogate in a name", lambda m, t: m.add_object("Bolt\udc80"), "KVMODEL_BAD_TEXT"),
    ("a lone surrogate in a description", lambda m, t: m.describe(m.look_up("2"), "\ud800"), "KVMODEL_BAD_TEXT"),
    ("a lone surrogate in a label", lambda m, t: m.transaction("\udfff"), "KVMODEL_BAD_TEXT"),
    ("a lone surrogate in a name looked for", lambda m, t: m.find("x\ud83d"), "KVMODEL_BAD_TEXT"),
    ("save as a file another model has open", lambda m, t: (kestrelmodel.create(os.path.join(t, "busy.kvdb")),
                                                            m.save_as(os.path.join(t, "busy.kvdb"))),
     "KVMODEL_FILE_OPEN"),
]


@pytest.mark.parametrize("what,call,code", FAILURES, ids=[f[0] for f in FAILURES])
def test_a_failure_raises_the_report_and_changes_nothing(model, tmp_path, what, call, code):
    with pytest.raises(kestrelmodel.Error) as raised:
        call(model, str(tmp_path))
    e = raised.value
    assert e.code == code
    assert e.text and str(e) == f"{e.text} ({e.code})"
    assert snapshot(model)[0][0] == "1" and model.look_up("2").name == "Bolt"
    assert all(not label.startswith(("rename", "describe", "make")) for label in model.undo_history)


def test_a_lone_surrogate_is_named_where_it_is(model):
    with pytest.raises(kestrelmodel.Error) as raised:
        model.rename(model.look_up("2"), "ab\udc80c")
    assert "U+DC80 at index 2" in raised.value.text and "name" in raised.value.text
    assert model.look_up("2").name == "Bolt"


def test_texts_keep_every_character_through_the_file(model, path):
    texts = ["Tr\u00e4ger \u2014 \u6a4b", "\U0001f529 beyond the first plane", "tab\tand\nnewline", "nul\x00inside", ""]
    for i, t in enumerate(texts):
        model.add_object(t, t[::-1])
    model.save()
    model.close()
    again = kestrelmodel.open(path)
    got = [(n.name, n.description) for n in again.children()][2:]
    assert got == [(t, t[::-1]) for t in texts]
    again.close()


FILE_FAILURES = [
    ("open a missing file", lambda d: kestrelmodel.open(os.path.join(d, "none.kvdb")), "KVMODEL_NO_SUCH_FILE"),
    ("open a folder", lambda d: kestrelmodel.open(d), "KVMODEL_NOT_A_FILE"),
    ("create over a file", lambda d: kestrelmodel.create(os.path.join(d, "damaged.kvdb")), "KVMODEL_FILE_EXISTS"),
    ("create a file open already", lambda d: [kestrelmodel.create(os.path.join(d, "n.kvdb")),
                                              kestrelmodel.create(os.path.join(d, "n.kvdb"))], "KVMODEL_FILE_OPEN"),
]


@pytest.mark.parametrize("what,call,code", FILE_FAILURES, ids=[f[0] for f in FILE_FAILURES])
def test_files_that_cannot_be_opened_say_why(tmp_path, what, call, code):
    (tmp_path / "damaged.kvdb").write_bytes(b"no model file")
    with pytest.raises(kestrelmodel.Error) as raised:
        call(str(tmp_path))
    assert raised.value.code == code
    assert raised.value.text


def test_a_damaged_file_raises_the_readers_report(tmp_path):
    (tmp_path / "damaged.kvdb").write_bytes(b"no model file, only text" * 10)
    with pytest.raises(kestrelmodel.Error) as raised:
        kestrelmodel.open(tmp_path / "damaged.kvdb")
    assert raised.value.code and raised.value.text
    again = kestrelmodel.create(tmp_path / "fresh.kvdb")  # nothing of the failed read stays open
    again.close()


def test_a_closed_model_refuses_everything_but_its_state(model):
    bolt = model.look_up("2")
    model.close()
    model.close()  # closing twice is harmless
    assert not model.is_open and not model.is_modified and not model.can_undo
    calls = [
        lambda: model.save(), lambda: model.add_object("x"), lambda: model.add_domain(),
        lambda: model.rename(bolt, "x"), lambda: model.remove(bolt), lambda: model.undo(),
        lambda: model.find("Bolt"), lambda: model.look_up("2"), lambda: model.walk(), lambda: model.children(),
        lambda: model.node_count, lambda: model.undo_history, lambda: model.observe(print),
        lambda: model.transaction("t").__enter__(),
    ]
    for call in calls:
        with pytest.raises(kestrelmodel.Error) as raised:
            call()
        assert raised.value.code == "KVMODEL_NOT_OPEN"
    assert not bolt.exists, "a node of a closed model is gone, safely"


def test_wrong_arguments_are_type_and_value_errors(model):
    with pytest.raises(TypeError):
        model.add_object(b"bytes are no text")
    with pytest.raises(TypeError):
        model.rename("2", "a key is no node")
    with pytest.raises(ValueError):
        model.walk(kinds=8)
    with pytest.raises(TypeError):
        kestrelmodel.Node()
