#!/usr/bin/env python3
"""Renames every model object whose name matches a pattern, in one undoable step.

    rename_matching.py MODEL PATTERN REPLACEMENT [--dry-run]

PATTERN is a Python regular expression searched in each display name;
REPLACEMENT is what re.sub puts in its place (\\1 for a group). All the
renames are one undo step. The model is saved, unless --dry-run: then the
step is shown, undone, and nothing is written.

    rename_matching.py parts.kvdb '^Bolt M(\\d+)$' 'Screw M\\1'
"""
import argparse
import re
import sys

import kestrelmodel


def rename_matching(model, pattern, replacement):
    """Renames the model objects whose names match `pattern` in one step;
    answers (node, old name) for each, in key order."""
    regex = re.compile(pattern)
    renamed = []
    with model.transaction(f"rename /{pattern}/"):  # an error on the way takes every rename back
        for node in model.walk(kestrelmodel.NodeKind.MODEL_OBJECTS):
            name = regex.sub(replacement, node.name)
            if name != node.name:
                renamed.append((node, node.name))
                model.rename(node, name)
    return renamed


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("model", help="the model file")
    parser.add_argument("pattern", help="a regular expression searched in each name")
    parser.add_argument("replacement", help="what takes the match's place")
    parser.add_argument("--dry-run", action="store_true", help="show the renames, save nothing")
    args = parser.parse_args(argv)
    try:
        re.compile(args.pattern)
    except re.error as e:
        parser.error(f"PATTERN: {e}")
    try:
        with kestrelmodel.open(args.model) as model:
            renamed = rename_matching(model, args.pattern, args.replacement)
            for node, old in renamed:
                print(f"{node.key}: {old!r} -> {node.name!r}")
            if not renamed:
                print("no name matches")
                return 0
            print(f"{len(renamed)} renamed in one step: {model.undo_history[0]!r}")
            if args.dry_run:
                model.undo()
                print("dry run: undone, nothing saved")
            else:
                model.save()
    except kestrelmodel.Error as e:
        print(f"rename_matching: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
