"""Each change the module makes, as one undo step: what the model holds
after it, the step's label, and that undo and redo give both states back."""
import pytest

import kestrelmodel
from conftest import snapshot

BEFORE = [
    ("1", "domain", "", "", False),
    ("1.1", "object", "Bracket", "steel, 2 mm", False),
    ("2", "object", "Bolt", "", False),
]


def in_one_transaction(m):
    with m.transaction("fix names"):
        m.rename(m.look_up("2"), "Bolt M8")
        m.describe(m.look_up("2"), "zinc")
        m.add_object("Nut", domain=m.look_up("1"))


# (what, change, its undo label, the nodes after it)
OPERATIONS = [
    ("add an object to a domain", lambda m: m.add_object("Clip", "spring steel", domain=m.look_up("1")), "add Clip",
     BEFORE[:2] + [("1.2", "object", "Clip", "spring steel", False)] + BEFORE[2:]),
    ("add an object at the top", lambda m: m.add_object("Nut"), "add Nut",
     BEFORE + [("3", "object", "Nut", "", False)]),
    ("add a domain in a domain", lambda m: m.add_domain(m.look_up("1")), "add domain",
     BEFORE[:2] + [("1.2", "domain", "", "", False)] + BEFORE[2:]),
    ("rename", lambda m: m.rename(m.look_up("2"), "Schraube M8 \u00d8 8"), "rename 2",
     BEFORE[:2] + [("2", "object", "Schraube M8 \u00d8 8", "", False)]),
    ("describe", lambda m: m.describe(m.look_up("1.1"), "steel, 3 mm"), "describe 1.1",
     [BEFORE[0], ("1.1", "object", "Bracket", "steel, 3 mm", False), BEFORE[2]]),
    ("remove a domain with what it holds", lambda m: m.remove(m.look_up("1")), "remove 1", BEFORE[2:]),
    ("remove an object", lambda m: m.remove(m.look_up("1.1")), "remove 1.1", [BEFORE[0], BEFORE[2]]),
    ("switch to transient", lambda m: m.make_transient(m.look_up("2")), "make 2 transient",
     BEFORE[:2] + [("2", "object", "Bolt", "", True)]),
    ("a transaction is one step", in_one_transaction, "fix names",
     BEFORE[:2] + [("1.2", "object", "Nut", "", False), ("2", "object", "Bolt M8", "zinc", False)]),
]


@pytest.mark.parametrize("what,change,label,after", OPERATIONS, ids=[o[0] for o in OPERATIONS])
def test_a_change_is_one_step_undone_and_redone(model, what, change, label, after):
    assert snapshot(model) == BEFORE
    change(model)
    assert snapshot(model) == after
    assert model.undo_history == [label]
    assert model.is_modified
    model.undo()
    assert snapshot(model) == BEFORE
    assert model.redo_history == [label] and model.undo_history == []
    assert not model.is_modified, "undone back to what was read"
    model.redo()
    assert snapshot(model) == after


def test_switching_back_to_persistent(model):
    bolt = model.look_up("2")
    model.make_transient(bolt)
    model.make_persistent(bolt)
    assert not bolt.is_transient
    assert model.undo_history == ["make 2 persistent", "make 2 transient"]


def test_a_node_handle_follows_its_node_through_undo(model):
    bracket = model.look_up("1.1")
    model.remove(bracket)
    assert not bracket.exists and bracket.name == ""
    model.undo()
    assert bracket.exists and bracket.name == "Bracket"
    assert bracket == model.look_up("1.1") and hash(bracket) == hash(model.look_up("1.1"))


def test_an_exception_in_a_transaction_takes_it_back(model):
    class Stop(Exception):
        pass

    with pytest.raises(Stop):
        with model.transaction("half done"):
            model.rename(model.look_up("2"), "Bolt M8")
            model.add_object("Nut")
            raise Stop()
    assert snapshot(model) == BEFORE
    assert model.undo_history == [] and not model.is_modified


def test_transactions_nest_into_the_outermost_step(model):
    with model.transaction("outer"):
        model.rename(model.look_up("2"), "a")
        with model.transaction("inner"):
            model.rename(model.look_up("2"), "b")
    assert model.undo_history == ["outer"]
    model.undo()
    assert snapshot(model) == BEFORE


def test_an_error_inside_an_inner_transaction_takes_the_whole_step_back(model):
    with pytest.raises(kestrelmodel.Error) as raised:
        with model.transaction("outer"):
            model.rename(model.look_up("2"), "a")
            try:
                with model.transaction("inner"):
                    model.rename(model.look_up("2"), "b")
                    raise KeyError("inner")
            except KeyError:
                pass
            assert snapshot(model) == BEFORE, "taken back at once"
            with pytest.raises(kestrelmodel.Error) as refused:
                model.add_object("Nut")
            assert refused.value.code == "KVMODEL_STEP_ABORTED"
    assert raised.value.code == "KVMODEL_STEP_ABORTED", "the outer block did not commit"
    assert snapshot(model) == BEFORE and model.undo_history == []
    model.add_object("Nut")  # changes work again once the outermost block ended
    assert model.undo_history == ["add Nut"]


def test_undo_is_refused_inside_a_transaction(model):
    model.rename(model.look_up("2"), "a")
    with model.transaction("t") as t:
        assert t.label == "t"
        with pytest.raises(kestrelmodel.Error) as raised:
            model.undo()
        assert raised.value.code == "KVMODEL_STEP_OPEN"
        with pytest.raises(kestrelmodel.Error) as again:
            t.__enter__()
        assert again.value.code == "KVMODEL_STEP_OPEN"
    assert model.undo_history == ["rename 2"], "the empty transaction left no step"


def test_closing_inside_a_transaction_ends_it(model, path):
    with model.transaction("t"):
        model.rename(model.look_up("2"), "a")
        model.close()
    assert not model.is_open
    again = kestrelmodel.open(path)
    assert again.look_up("2").name == "Bolt", "closing does not save"
    again.close()


def test_a_model_closed_inside_a_transaction_closes_when_it_ends(model, tmp_path):
    other_path = str(tmp_path / "other.kvdb")
    with kestrelmodel.create(other_path) as other:
        other.add_object("read me")
        other.save()
    with pytest.raises(ZeroDivisionError):
        with model.transaction("t"):
            model.rename(model.look_up("2"), "Bolt M8")
            with kestrelmodel.open(other_path) as other:  # closing it now would drop the open step
                assert other.look_up("1").name == "read me"
            assert not other.is_open and other.path == other_path
            1 / 0
    assert snapshot(model) == BEFORE, "the transaction was still taken back whole"
    with kestrelmodel.open(other_path) as again:  # and the other file was closed in the end
        assert again.look_up("1").name == "read me"
