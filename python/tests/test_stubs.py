"""The type stubs say what the module has: the same names, the same members
and the same parameter names, so that an editor's hints are true."""
import ast
import enum
import os
import re

import pytest

import kestrelmodel

STUB = os.path.join(os.path.dirname(kestrelmodel.__file__), "__init__.pyi")


def stub_tree():
    with open(STUB, encoding="utf-8") as f:
        return ast.parse(f.read())


def stub_classes():
    return {c.name: c for c in stub_tree().body if isinstance(c, ast.ClassDef)}


def members(cls_def):
    names = {}
    for item in cls_def.body:
        if isinstance(item, ast.FunctionDef):
            names[item.name] = [a.arg for a in item.args.args + item.args.kwonlyargs if a.arg != "self"]
        elif isinstance(item, ast.AnnAssign):
            names[item.target.id] = None
    return names


def test_the_stub_names_what_the_package_exports():
    tree = stub_tree()
    (all_,) = [n.value for n in tree.body if isinstance(n, ast.Assign) and n.targets[0].id == "__all__"]
    assert sorted(ast.literal_eval(all_)) == sorted(kestrelmodel.__all__)
    defined = {n.name for n in tree.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    assert defined == set(kestrelmodel.__all__)


@pytest.mark.parametrize("name", ["Error", "NodeKind", "Node", "ChangeKind", "Change", "Transaction", "Model"])
def test_a_class_stub_has_the_classes_members(name):
    cls = getattr(kestrelmodel, name)
    stubbed = members(stub_classes()[name])
    if isinstance(cls, type) and issubclass(cls, enum.Enum):
        real = set(cls.__members__)
    elif hasattr(cls, "__members__"):  # the extension's enums
        real = set(cls.__members__) | {"name", "value"}
    elif issubclass(cls, BaseException):
        real = {"code", "text"}
    else:
        real = {m for m in vars(cls) if not m.startswith("_") or m in ("__enter__", "__exit__")}
        real |= {m for m in ("__eq__", "__ne__", "__hash__") if m in vars(cls) and vars(cls)[m] is not None}
    assert set(stubbed) == real


def parameters(function):
    """The parameter names in the extension's signature line (pybind11 writes it first in the docstring)."""
    line = function.__doc__.splitlines()[0]
    inside = line[line.index("(") + 1:line.rindex(") ->")]
    return [p for p in re.findall(r"(?:^|, )(\w+):", inside) if p != "self"]


def test_the_stubs_parameters_are_the_methods_own():
    stubbed = members(stub_classes()["Model"])
    for name, params in stubbed.items():
        real = getattr(kestrelmodel.Model, name)
        if params is None or isinstance(real, property) or name.startswith("__"):
            continue
        assert params == parameters(real), name
