#!/usr/bin/env python3
"""Checks the includes of src/ and host/ against the allowed folder dependencies.

    check_include_graph.py <source root> <dependency list>
    check_include_graph.py --self-test

Every `#include <kestrelmodel/...>` of a file under src/ or host/ must name a
header of the file's own folder, or one the list allows the folder: a folder
entry allows every header in that folder, a header entry that header alone.
The folder entries must form no cycle. Each fault is printed as
`file:line: ...` naming the include; the exit code is 1 when there is any.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*<kestrelmodel/([^>]+)>')


def folder_of_header(path):
    """The project folder of an include path under kestrelmodel/."""
    parts = path.split('/')
    if parts[0] == 'host':
        return '/'.join(parts[:-1])
    return '/'.join(['src'] + parts[:-1])


def project_path(path):
    """The header's path in the source tree (src/... or host/...)."""
    return path if path.startswith('host/') else 'src/' + path


def read_list(path):
    allowed, faults = {}, []
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            if ':' not in line:
                faults.append(f'{path}:{n}: not "folder: dependencies": {line}')
                continue
            folder, deps = line.split(':', 1)
            allowed[folder.strip()] = set(deps.split())
    return allowed, faults


def cycle_in(allowed):
    """A cycle of folder entries, as a list of folders, or None."""
    graph = {f: [d for d in deps if d in allowed] for f, deps in allowed.items()}
    state = {}

    def visit(f, path):
        state[f] = 1
        for d in graph[f]:
            if state.get(d) == 1:
                return path[path.index(d):] + [d]
            if d not in state:
                c = visit(d, path + [d])
                if c:
                    return c
        state[f] = 2
        return None

    for f in sorted(graph):
        if f not in state:
            c = visit(f, [f])
            if c:
                return c
    return None


def check(root, list_path):
    allowed, faults = read_list(list_path)
    cycle = cycle_in(allowed)
    if cycle:
        faults.append(f'{list_path}: the folder dependencies form a cycle: {" -> ".join(cycle)}')
    for top in ('host', 'src'):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(('.h', '.cpp')):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root).replace(os.sep, '/')
                folder = os.path.dirname(rel)
                with open(full, encoding='utf-8') as f:
                    for n, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = folder_of_header(m.group(1))
                        if target == folder:
                            continue
                        if folder not in allowed:
                            faults.append(f'{rel}:{n}: folder {folder} is not in {list_path}: '
                                          f'#include <kestrelmodel/{m.group(1)}>')
                            continue
                        deps = allowed[folder]
                        if target in deps or project_path(m.group(1)) in deps:
                            continue
                        faults.append(f'{rel}:{n}: {folder} may not include from {target}: '
                                      f'#include <kestrelmodel/{m.group(1)}>')
    return faults


def self_test():
    """A table of small trees, each with the faults the check must name."""
    cases = [
        ('an allowed folder dependency',
         'host/A: host/B\nhost/B:\n', {'host/A/a.h': '#include <kestrelmodel/host/B/b.h>\n'}, []),
        ('a forbidden dependency is named with its file, line and include',
         'host/A:\nhost/B:\n', {'host/A/a.cpp': '// x\n#include <kestrelmodel/host/B/b.h>\n'},
         ['host/A/a.cpp:2: host/A may not include from host/B: #include <kestrelmodel/host/B/b.h>']),
        ('a header entry allows that header alone',
         'src/M: src/N/One.h\nsrc/N:\n',
         {'src/M/m.cpp': '#include <kestrelmodel/N/One.h>\n#include <kestrelmodel/N/Two.h>\n'},
         ['src/M/m.cpp:2: src/M may not include from src/N: #include <kestrelmodel/N/Two.h>']),
        ('a top-level header of src/ is the folder src',
         'src: host\nsrc/M: src\nhost:\n', {'src/M/m.h': '#include <kestrelmodel/Export.h>\n',
                                           'src/Export.h': '#include <kestrelmodel/host/H.h>\n'}, []),
        ('a folder missing from the list',
         'host/A:\n', {'host/C/c.h': '#include <kestrelmodel/host/A/a.h>\n'},
         ['host/C/c.h:1: folder host/C is not in LIST: #include <kestrelmodel/host/A/a.h>']),
        ('a cycle of folder entries',
         'host/A: host/B\nhost/B: host/A\n', {}, ['LIST: the folder dependencies form a cycle: host/A -> host/B -> host/A']),
        ('the own folder and other includes need no entry',
         'host/A:\n', {'host/A/a.cpp': '#include <kestrelmodel/host/A/a.h>\n#include <vector>\n'}, []),
    ]
    failed = 0
    for what, listing, files, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            list_path = os.path.join(root, 'deps.txt')
            with open(list_path, 'w') as f:
                f.write(listing)
            for rel, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(root, rel), 'w') as f:
                    f.write(text)
            got = [g.replace(list_path, 'LIST') for g in check(root, list_path)]
            if got != expected:
                failed += 1
                print(f'FAIL {what}:\n  got      {got}\n  expected {expected}')
    print(f'{len(cases) - failed} of {len(cases)} cases pass')
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    if len(argv) != 3:
        print(__doc__)
        return 2
    faults = check(argv[1], argv[2])
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
