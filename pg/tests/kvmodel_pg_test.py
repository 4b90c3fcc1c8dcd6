#!/usr/bin/env python3
"""Runs the built kvmodel on models kept in the test cluster: every
subcommand on a location, push and pull, watch, a conflict between a shell
session and another client, and what is never printed.

    kvmodel_pg_test.py KVMODEL GROUP

The cluster's variables come from the file KV_PG_ENV names (ctest's fixture
starts the cluster). The tables and their checks are those of
tests/tools/kvmodel_cli_test.py.
"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'tools'))
import kvmodel_cli_test as cli  # noqa: E402
from kvmodel_cli_test import Failure, check_step, run  # noqa: E402


def load_cluster():
    path = os.environ.get('KV_PG_ENV', '')
    try:
        with open(path) as f:
            for line in f:
                key, _, value = line.rstrip('\n').partition('=')
                if key:
                    os.environ[key] = value
    except OSError:
        raise Failure('no cluster variables in %r: run through ctest, which starts the cluster' % path)


def model(name):
    """A location of a model of this run's own."""
    return "pg:#cli %s %d it's \"q\"" % (name, os.getpid())


def drop(*locations):
    for loc in locations:
        name = loc.split('#', 1)[1]
        subprocess.run(['psql', '-qAt', '-v', 'ON_ERROR_STOP=1', '-c',
                        'DELETE FROM kestrelmodel_models WHERE name = :\'n\'', '-v', 'n=' + name],
                       capture_output=True, text=True)


def table(steps):
    with tempfile.TemporaryDirectory(prefix='kvmodel-pg-test-') as cwd:
        for step in steps:
            check_step(step, cwd)


def group_edit():
    """The file's table of changes, on a model at the server."""
    m = model('edit')
    try:
        table([
            {'args': ['new', m], 'out': 'made %s (an empty database)\n' % m},
            {'args': ['new', m], 'rc': 1, 'err': 'kvmodel: new: %s exists already\n' % m},
            {'args': ['add', m, 'Bracket', '--description', 'steel, 2 mm'], 'out': 'added 1 "Bracket"\n'},
            {'args': ['add', m, 'Fixtures', '--domain'], 'out': 'added domain 2 with 2.1 "Fixtures"\n'},
            {'args': ['add', m, 'Bolt M8', '--in', '2'], 'out': 'added 2.2 "Bolt M8"\n', 'ls': {m: cli.SETUP_LS}},
            {'args': ['rename', m, '2.2', "Bolt 'M10'; --"], 'out': 'renamed 2.2 "Bolt M8" -> "Bolt \'M10\'; --"\n'},
            {'args': ['describe', m, '2.2', 'zinc \\ plated'],
             'out': 'described 2.2 "Bolt \'M10\'; --": "" -> "zinc \\\\ plated"\n'},
            {'args': ['add', m, 'Écrou "à" créneaux', '--in', '2'], 'out': 'added 2.3 "Écrou \\"à\\" créneaux"\n'},
            {'args': ['find', m, 'Écrou "à" créneaux'],
             'out': '2.3  model object  persistent  "Écrou \\"à\\" créneaux"\n'},
            {'args': ['rm', m, '2.1'], 'out': 'removed 2.1 (model object "Fixtures")\n'},
            {'args': ['check', m],
             'out_re': re.escape(m) + r': sound \(file version \d+\.\d+, 4 nodes: 3 model objects, 1 domain\)\n'},
            {'args': ['ls', m, '--tree'],
             'out': '1      model object  persistent  "Bracket"  "steel, 2 mm"\n'
                    '2      domain        persistent  (2 nodes)\n'
                    '  2.2  model object  persistent  "Bolt \'M10\'; --"  "zinc \\\\ plated"\n'
                    '  2.3  model object  persistent  "Écrou \\"à\\" créneaux"\n'},
            {'args': ['import', m, m, '--in', '2'],
             'out': 'copied 2 nodes of %s into %s under 2 (key in %s -> key in %s):\n  1 -> 2.4\n  2 -> 2.5\n'
                    % (m, m, m, m)},
            {'args': ['shell', m], 'stdin': 'rename 1 Support\nrm 2\nsave\n',
             'out': 'renamed 1 "Bracket" -> "Support"\nremoved 2 (domain with 6 nodes)\nsaved %s\n' % m,
             'ls': {m: '1  model object  persistent  "Support"  "steel, 2 mm"\n'}},
        ])
    finally:
        drop(m)


def group_copy():
    """push and pull copy a whole model; push replaces what was there."""
    m = model('copy')
    try:
        table(cli.SETUP + [
            {'args': ['push', 'p.kvdb', m], 'out': 'pushed 4 nodes of p.kvdb to %s\n' % m, 'ls': {m: cli.SETUP_LS}},
            {'args': ['rename', m, '1', 'Changed at the server']},
            {'args': ['pull', m, 'q.kvdb'], 'out': 'pulled 4 nodes of %s into q.kvdb\n' % m,
             'ls': {'q.kvdb': cli.SETUP_LS.replace('"Bracket"', '"Changed at the server"')}},
            {'args': ['new', 'e.kvdb']},
            {'args': ['push', 'e.kvdb', m], 'out': 'pushed 0 nodes of e.kvdb to %s\n' % m, 'ls': {m: ''}},
            {'args': ['push', m, 'p.kvdb'], 'rc': 2, 'err_re': 'kvmodel: push: copies a FILE to a LOCATION .*\n'},
            {'args': ['pull', 'p.kvdb', 'q.kvdb'], 'rc': 2, 'err_re': 'kvmodel: pull: copies a LOCATION to a FILE .*\n',
             'same': ['q.kvdb']},
        ])
    finally:
        drop(m)


def group_errors():
    """Locations that cannot serve: one line each, and never a password."""
    m = model('errors')
    table([
        {'args': ['ls', m], 'rc': 1, 'err': 'kvmodel: ls: cannot open %s: the server holds no model of that name\n' % m},
        {'args': ['ls', 'pg:team#'], 'rc': 1,
         'err': "kvmodel: ls: cannot open pg:team#: the location names no model: write its name after a '#'\n"},
        {'args': ['ls', 'pg:host=/nonexistent/kv#m'], 'rc': 1,
         'err_re': 'kvmodel: ls: cannot open pg:host=/nonexistent/kv#m: cannot reach the server: .*\n'},
        {'args': ['ls', 'pg:password=Sw0rdf1sh host=/tmp#m'], 'rc': 1,
         'err': 'kvmodel: ls: cannot open pg:host=/tmp#m: a location never holds a password: give it in PGPASSWORD '
                'or the password file (~/.pgpass, PGPASSFILE)\n'},
        {'args': ['push', 'nofile.kvdb', 'postgresql://u:Sw0rdf1sh@h/d#m'], 'rc': 1,
         'err': 'kvmodel: push: cannot open nofile.kvdb: no such file\n'},
        {'args': ['watch', 'postgresql://u:Sw0rdf1sh@h/d#m'], 'rc': 1,
         'err_re': 'kvmodel: watch: cannot watch pg:[^S]*#m: a location never holds a password.*\n'},
    ])


def group_watch_and_conflict():
    """watch prints others' saves; a shell's save over another client's change is refused and keeps its work."""
    m = model('watch')
    try:
        table([{'args': ['new', m]}, {'args': ['add', m, 'a']}, {'args': ['add', m, 'b']}])
        watcher = subprocess.Popen([cli.KVMODEL, 'watch', m, '--count', '2'], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        first = watcher.stdout.readline()
        if not first.startswith('watching %s (version ' % m):
            raise Failure('watch began with %r' % first)

        shell = subprocess.Popen([cli.KVMODEL, 'shell', m], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        shell.stdin.write('rename 1 mine\n')
        shell.stdin.flush()
        if shell.stdout.readline() != 'renamed 1 "a" -> "mine"\n':
            raise Failure('the shell did not rename')
        rc, out, err = run(['rename', m, '1', 'theirs'])
        if rc != 0:
            raise Failure('the other client could not rename: %s' % err)
        out, err = shell.communicate('save\nls\n', timeout=120)
        if shell.returncode != 1 or 'kvmodel: shell: line 2: save: could not write %s: another client changed the node 1' % m \
                not in err or 'nothing was written' not in err or out != '1  model object  persistent  "mine"\n' \
                '2  model object  persistent  "b"\n':
            raise Failure('the refused save: status %d\n%s%s' % (shell.returncode, out, err))
        rc, out, err = run(['add', m, 'c'])
        wout, werr = watcher.communicate(timeout=120)
        want = ('version %d: 0 added, 1 changed, 0 removed\n  1  "theirs"\n'
                'version %d: 1 added, 0 changed, 0 removed\n  3  "c"\n')
        base = int(first.split('version ')[1].rstrip(')\n'))
        if watcher.returncode != 0 or wout != want % (base + 1, base + 2):
            raise Failure('watch printed (status %d):\n%s%s' % (watcher.returncode, wout, werr))
    finally:
        drop(m)


GROUPS = {name[len('group_'):]: f for name, f in globals().items() if name.startswith('group_')}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in GROUPS:
        print('usage: %s KVMODEL {%s}' % (sys.argv[0], ','.join(GROUPS)), file=sys.stderr)
        return 2
    cli.KVMODEL = os.path.abspath(sys.argv[1])
    try:
        load_cluster()
        GROUPS[sys.argv[2]]()
    except Failure as e:
        print('FAILED: %s' % e, file=sys.stderr)
        return 1
    print('passed: %s' % sys.argv[2])
    return 0


if __name__ == '__main__':
    sys.exit(main())
