"""Observers are Python callables: they hear every change once, undo and
redo included; what they raise comes out of the operation that told them."""
import gc

import pytest

import kestrelmodel
from kestrelmodel import ChangeKind


def recorder(log):
    def observer(change):
        line = f"{change.kind.name} {change.node.key}"
        if change.old_text:
            line += f" was {change.old_text}"
        if change.by_undo_or_redo:
            line += " (undo/redo)"
        log.append(line)
    return observer


def test_an_observer_hears_each_change_as_it_is(model):
    log = []
    number = model.observe(recorder(log))
    bolt = model.look_up("2")
    with model.transaction("batch"):
        model.rename(bolt, "Bolt M8")
        model.describe(bolt, "zinc")
    nut = model.add_object("Nut")
    model.make_transient(nut)
    model.remove(model.look_up("1"))
    model.undo()
    model.undo()
    assert log == [
        "RENAMED 2 was Bolt",
        "DESCRIBED 2",
        "ADDED 3",
        "MADE_TRANSIENT 3",
        "REMOVED 1",
        "ADDED 1 (undo/redo)",
        "MADE_PERSISTENT 3 (undo/redo)",
    ]
    assert model.unobserve(number) and not model.unobserve(number)
    model.rename(bolt, "quiet")
    assert len(log) == 7, "an observer let go of hears nothing"


def test_a_change_carries_its_node_and_kind(model):
    changes = []
    model.observe(changes.append)
    model.rename(model.look_up("1.1"), "Bracket A")
    (c,) = changes
    assert c.kind == ChangeKind.RENAMED and c.old_text == "Bracket" and not c.by_undo_or_redo
    assert c.node == model.look_up("1.1") and c.node.name == "Bracket A"


def test_what_an_observer_raises_comes_out_of_the_change(model):
    def failing(change):
        if not change.by_undo_or_redo:  # taking the transaction back is told too
            raise RuntimeError(f"refuse {change.node.key}")

    model.observe(failing)
    with pytest.raises(RuntimeError, match="refuse 2"):
        model.rename(model.look_up("2"), "Bolt M8")
    assert model.look_up("2").name == "Bolt M8", "the change was made; the observer only heard of it"
    with pytest.raises(RuntimeError):
        with model.transaction("t"):
            model.rename(model.look_up("2"), "Bolt M10")
            pytest.fail("the observer's error leaves the block")
    assert model.look_up("2").name == "Bolt M8", "an observer's error in a transaction takes it back"


def test_an_observer_cannot_change_a_model(model, tmp_path):
    other = kestrelmodel.create(tmp_path / "other.kvdb")
    codes = []

    def meddling(change):
        for call in (lambda: model.rename(change.node, "again"), lambda: other.add_object("x")):
            try:
                call()
            except kestrelmodel.Error as e:
                codes.append(e.code)
        codes.append(change.node.name)  # reading is fine

    model.observe(meddling)
    model.rename(model.look_up("2"), "Bolt M8")
    assert codes == ["KVMODEL_IN_OBSERVER", "KVMODEL_IN_OBSERVER", "Bolt M8"]
    assert other.node_count == 0
    other.close()


def test_an_observer_that_holds_its_model_does_not_keep_the_file_open(path, tmp_path):
    m = kestrelmodel.create(path)
    m.add_object("x")
    m.save()
    m.observe(lambda change: m.path)  # a cycle: model -> observer -> model
    del m
    gc.collect()
    again = kestrelmodel.open(path)  # KVMODEL_FILE_OPEN while the first one lives
    assert again.look_up("1").name == "x"
    again.close()


def test_nodes_keep_their_model_open_until_it_is_closed(path):
    m = kestrelmodel.create(path)
    m.add_object("x")
    m.save()
    m.close()
    name = kestrelmodel.open(path).look_up("1").name  # the model lives as long as its node
    assert name == "x"
    node = kestrelmodel.open(path).look_up("1")
    node.model.observe(lambda change: node)  # a cycle through a node: model -> observer -> node -> model
    del node
    gc.collect()
    with kestrelmodel.open(path) as again:
        assert again.look_up("1").model is again


def test_an_observer_cannot_open_or_close_a_model(model, path, tmp_path):
    other_path = str(tmp_path / "other.kvdb")
    kestrelmodel.create(other_path).close()
    codes = []

    def meddling(change):
        for call in (lambda: kestrelmodel.open(other_path), lambda: model.close(), lambda: model.save()):
            try:
                call()
            except kestrelmodel.Error as e:
                codes.append(e.code)

    model.observe(meddling)
    with model.transaction("t"):
        model.rename(model.look_up("2"), "Bolt M8")
    assert codes == ["KVMODEL_IN_OBSERVER"] * 3
    assert model.undo_history == ["t"], "the step is still there"
