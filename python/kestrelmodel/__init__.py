"""KestrelModel model files from Python.

    import kestrelmodel

    with kestrelmodel.create("parts.kvdb") as model:
        frame = model.add_domain()
        bracket = model.add_object("Bracket", "steel, 2 mm", domain=frame)
        with model.transaction("rename the brackets"):
            model.rename(bracket, "Bracket A")
        model.undo()
        model.save()

Every failure raises kestrelmodel.Error, carrying the code and text of the
library's report. Texts are str; paths are str, bytes or os.PathLike.
"""
import enum as _enum

from ._core import Change, ChangeKind, Error, Model, Node, Transaction
from . import _core

__all__ = ["Change", "ChangeKind", "Error", "Model", "Node", "NodeKind", "Transaction", "create", "open"]


class NodeKind(_enum.IntFlag):
    """The kinds of node Model.walk visits, to be or-ed."""

    MODEL_OBJECTS = _core.MODEL_OBJECTS
    DOMAINS = _core.DOMAINS
    OTHER_NODES = _core.OTHER_NODES  # the framework's own nodes (instance managers, plain objects)
    ALL = _core.ALL_NODES


def create(path):
    """A new, empty model for `path`, which must not exist yet; save() writes it."""
    return Model.create(path)


def open(path):  # noqa: A001 - the module's own open, as gzip.open
    """Reads the model file at `path`."""
    return Model.open(path)
