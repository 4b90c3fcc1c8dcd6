"""Fixtures of the kestrelmodel tests: a scratch folder per test, a small
model in it, and the kvmodel command of the same build."""
import os

import pytest

import kestrelmodel


@pytest.fixture
def path(tmp_path):
    """A model file's path in the test's own folder (not made)."""
    return str(tmp_path / "parts.kvdb")


@pytest.fixture
def model(path):
    """A model with the domain 1 holding 1.1 "Bracket" ("steel, 2 mm"), and
    2 "Bolt" at the top level; its history is empty."""
    m = kestrelmodel.create(path)
    frame = m.add_domain()
    m.add_object("Bracket", "steel, 2 mm", domain=frame)
    m.add_object("Bolt")
    while m.can_undo:  # the fixture's own steps are no part of the test
        m.undo()
    while m.can_redo:
        m.redo()
    m.save()
    m.close()
    m = kestrelmodel.open(path)
    yield m
    m.close()


@pytest.fixture
def kvmodel():
    """The kvmodel command (CTest names it in KVMODEL)."""
    command = os.environ.get("KVMODEL")
    assert command and os.access(command, os.X_OK), "KVMODEL must name the kvmodel command"
    return command


def snapshot(model, below=None):
    """Every node below `below` as (key, kind, name, description, transient), in walk order."""
    rows = []
    for n in model.walk(below=below):
        kind = "object" if n.is_model_object else "domain" if n.is_domain else "other"
        rows.append((n.key, kind, n.name, n.description, n.is_transient))
    return rows
