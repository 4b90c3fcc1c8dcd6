"""Finding nodes: by name, by key, a domain's children, and walks by kind."""
import pytest

import kestrelmodel
from kestrelmodel import NodeKind


@pytest.fixture
def tree(model):
    """The fixture's model with 1.2 (a domain) holding 1.2.1 and 1.2.2 "Bolt", and 1.3 "Bolt"."""
    inner = model.add_domain(model.look_up("1"))
    model.add_object("Bolt", domain=inner)
    model.add_object("Bolt", "long", domain=inner)
    model.add_object("Bolt", domain=model.look_up("1"))
    return model


WALKS = [
    ("everything", {}, ["1", "1.1", "1.2", "1.2.1", "1.2.2", "1.3", "2"]),
    ("model objects", {"kinds": NodeKind.MODEL_OBJECTS}, ["1.1", "1.2.1", "1.2.2", "1.3", "2"]),
    ("domains", {"kinds": NodeKind.DOMAINS}, ["1", "1.2"]),
    ("objects and domains", {"kinds": NodeKind.MODEL_OBJECTS | NodeKind.DOMAINS},
     ["1", "1.1", "1.2", "1.2.1", "1.2.2", "1.3", "2"]),
    ("nothing", {"kinds": 0}, []),
    ("below a domain", {"below": "1.2"}, ["1.2.1", "1.2.2"]),
    ("objects below a domain", {"kinds": NodeKind.MODEL_OBJECTS, "below": "1"}, ["1.1", "1.2.1", "1.2.2", "1.3"]),
]


@pytest.mark.parametrize("what,args,keys", WALKS, ids=[w[0] for w in WALKS])
def test_walks_visit_the_kinds_asked_for_parents_first(tree, what, args, keys):
    if "below" in args:
        args = dict(args, below=tree.look_up(args["below"]))
    assert [n.key for n in tree.walk(**args)] == keys


def test_children_are_a_domains_own_nodes(tree):
    assert [n.key for n in tree.children()] == ["1", "2"]
    assert [n.key for n in tree.children(tree.look_up("1"))] == ["1.1", "1.2", "1.3"]
    assert [n.description for n in tree.children(tree.look_up("1.2"))] == ["", "long"]
    assert tree.node_count == 7


def test_find_answers_every_bearer_of_a_name_in_key_order(tree):
    assert [n.key for n in tree.find("Bolt")] == ["1.2.1", "1.2.2", "1.3", "2"]
    assert tree.find("Nut") == []
    tree.rename(tree.look_up("1.3"), "Nut")
    assert [n.key for n in tree.find("Nut")] == ["1.3"], "the index follows a rename"
    tree.undo()
    assert [n.key for n in tree.find("Nut")] == []


def test_look_up_answers_the_node_under_a_key(tree):
    node = tree.look_up("1.2.2")
    assert (node.key, node.name, node.is_model_object, node.is_domain) == ("1.2.2", "Bolt", True, False)
    assert tree.look_up("1.2").is_domain
    assert len(node.global_unique_id) == 32 and node.global_unique_id != tree.look_up("1.2.1").global_unique_id
    assert repr(node) == "<kestrelmodel.Node 1.2.2 model object 'Bolt'>"


def test_paths_come_as_str_bytes_or_path_objects(tmp_path):
    import os

    for given in (tmp_path / "a.kvdb", os.fsencode(tmp_path / "b.kvdb"), str(tmp_path / "c" / ".." / "c.kvdb")):
        with kestrelmodel.create(given) as m:
            m.add_object("x")
            m.save()
            assert m.path == os.path.realpath(os.fsdecode(given))
        assert not m.is_open, "the with block closed it"
    assert sorted(p.name for p in tmp_path.glob("*.kvdb")) == ["a.kvdb", "b.kvdb", "c.kvdb"]
