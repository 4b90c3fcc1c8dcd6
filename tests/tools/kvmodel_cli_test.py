#!/usr/bin/env python3
"""Runs the built kvmodel on tables of command lines against database files
it makes in a fresh folder, and checks the exit status, the output and the
files afterwards.

    kvmodel_cli_test.py KVMODEL GROUP

GROUP is one of the groups at the end of this file; ctest runs each as a test
of its own. Standard library only.
"""

import atexit
import hashlib
import json
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile

KVMODEL = None


class Failure(Exception):
    pass


def run(args, stdin=None, cwd=None, env=None):
    """Runs kvmodel with `args`; answers (exit status, stdout, stderr)."""
    p = subprocess.run([KVMODEL] + args, input=stdin, cwd=cwd, env=env, capture_output=True, text=True, timeout=600)
    return p.returncode, p.stdout, p.stderr


def digest(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_step(step, cwd):
    """Runs one step of a table and checks it. A step is a dict:
      args     the command line (a list)
      stdin    text for standard input (optional)
      rc       the exit status expected (default 0)
      out      standard output, exactly (optional)
      out_re   a regular expression standard output must match whole (optional)
      err      standard error, exactly (default: empty, unless err_re is given)
      err_re   a regular expression standard error must match whole (optional)
      same     files that must be byte for byte as they were before
      ls       {file: text}: `kvmodel ls FILE --tree` afterwards, exactly
    """
    before = {f: digest(os.path.join(cwd, f)) for f in step.get('same', [])}
    rc, out, err = run(step['args'], stdin=step.get('stdin'), cwd=cwd)
    what = 'kvmodel ' + ' '.join(step['args'])

    def fail(why):
        raise Failure('%s: %s\n--- stdout:\n%s--- stderr:\n%s' % (what, why, out, err))

    if rc != step.get('rc', 0):
        fail('exit status %d, expected %d' % (rc, step.get('rc', 0)))
    if 'out' in step and out != step['out']:
        fail('stdout differs; expected:\n' + step['out'])
    if 'out_re' in step and not re.fullmatch(step['out_re'], out, re.S):
        fail('stdout does not match ' + repr(step['out_re']))
    if 'err_re' in step:
        if not re.fullmatch(step['err_re'], err, re.S):
            fail('stderr does not match ' + repr(step['err_re']))
    elif err != step.get('err', ''):
        fail('stderr differs; expected:\n' + step.get('err', ''))
    if 'err_re' in step or step.get('err'):
        for line in err.splitlines():
            if not line.startswith('kvmodel: '):
                fail('an error line without the "kvmodel: " prefix: ' + repr(line))
    for f, d in before.items():
        if digest(os.path.join(cwd, f)) != d:
            fail(f + ' changed')
    for f, text in step.get('ls', {}).items():
        lrc, lout, lerr = run(['ls', f, '--tree'], cwd=cwd)
        if lrc != 0 or lout != text:
            fail('afterwards `ls %s --tree` gives (status %d):\n%s%s\nexpected:\n%s' % (f, lrc, lout, lerr, text))


def run_table(steps):
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        for step in steps:
            check_step(step, cwd)


def write_bytes(cwd, name, data):
    with open(os.path.join(cwd, name), 'wb') as f:
        f.write(data)


def read_bytes(cwd, name):
    with open(os.path.join(cwd, name), 'rb') as f:
        return f.read()


# The file most groups start from:
#   1      "Bracket"  "steel, 2 mm"
#   2      domain
#     2.1  "Fixtures"
#     2.2  "Bolt M8"
SETUP = [
    {'args': ['new', 'p.kvdb'], 'out': 'made p.kvdb (an empty database)\n'},
    {'args': ['add', 'p.kvdb', 'Bracket', '--description', 'steel, 2 mm'], 'out': 'added 1 "Bracket"\n'},
    {'args': ['add', 'p.kvdb', 'Fixtures', '--domain'], 'out': 'added domain 2 with 2.1 "Fixtures"\n'},
    {'args': ['add', 'p.kvdb', 'Bolt M8', '--in', '2'], 'out': 'added 2.2 "Bolt M8"\n'},
]
SETUP_LS = ('1      model object  persistent  "Bracket"  "steel, 2 mm"\n'
            '2      domain        persistent  (2 nodes)\n'
            '  2.1  model object  persistent  "Fixtures"\n'
            '  2.2  model object  persistent  "Bolt M8"\n')


def group_edit():
    """Every changing subcommand, each checked by its output and by the file."""
    run_table(SETUP + [
        {'args': ['ls', 'p.kvdb'], 'out': '1    model object  persistent  "Bracket"  "steel, 2 mm"\n'
                                         '2    domain        persistent  (2 nodes)\n'
                                         '2.1  model object  persistent  "Fixtures"\n'
                                         '2.2  model object  persistent  "Bolt M8"\n'},
        {'args': ['ls', 'p.kvdb', '--tree'], 'out': SETUP_LS},
        {'args': ['rename', 'p.kvdb', '2.2', 'Bolt M10'], 'out': 'renamed 2.2 "Bolt M8" -> "Bolt M10"\n'},
        {'args': ['describe', 'p.kvdb', '2.2', 'zinc plated'],
         'out': 'described 2.2 "Bolt M10": "" -> "zinc plated"\n'},
        {'args': ['describe', 'p.kvdb', '1', ''], 'out': 'described 1 "Bracket": "steel, 2 mm" -> ""\n'},
        # Names are kept as given: non-ASCII text, quotes, an empty name; control
        # characters are shown escaped.
        {'args': ['add', 'p.kvdb', 'Écrou "à" créneaux', '--in', '2'], 'out': 'added 2.3 "Écrou \\"à\\" créneaux"\n'},
        {'args': ['add', 'p.kvdb', 'line\nbreak\x1b[31m'], 'out': 'added 3 "line\\nbreak\\x1b[31m"\n'},
        {'args': ['rename', 'p.kvdb', '3', ''], 'out': 'renamed 3 "line\\nbreak\\x1b[31m" -> ""\n'},
        {'args': ['add', 'p.kvdb', 'Sketch', '--transient'], 'out': 'added 4 "Sketch" (transient: it is not saved)\n'},
        {'args': ['rm', 'p.kvdb', '2.1'], 'out': 'removed 2.1 (model object "Fixtures")\n',
         'ls': {'p.kvdb': '1      model object  persistent  "Bracket"\n'
                          '2      domain        persistent  (2 nodes)\n'
                          '  2.2  model object  persistent  "Bolt M10"  "zinc plated"\n'
                          '  2.3  model object  persistent  "Écrou \\"à\\" créneaux"\n'
                          '3      model object  persistent  ""\n'}},
        {'args': ['find', 'p.kvdb', 'Bolt M10'], 'out': '2.2  model object  persistent  "Bolt M10"  "zinc plated"\n'},
        {'args': ['find', 'p.kvdb', ''], 'out': '3  model object  persistent  ""\n'},
        {'args': ['add', 'p.kvdb', 'Bolt M10'], 'out': 'added 4 "Bolt M10"\n'},
        {'args': ['find', 'p.kvdb', 'Bolt M10'], 'out': '2.2  model object  persistent  "Bolt M10"  "zinc plated"\n'
                                                       '4    model object  persistent  "Bolt M10"\n'},
        {'args': ['rm', 'p.kvdb', '2'], 'out': 'removed 2 (domain with 2 nodes)\n'},
        {'args': ['find', 'p.kvdb', 'Bolt M10'], 'out': '4  model object  persistent  "Bolt M10"\n'},
        {'args': ['check', 'p.kvdb'],
         'out': 'p.kvdb: sound (file version 1.2, 3 nodes: 3 model objects, 0 domains)\n'},
        # Nested domains: a domain inside a domain.
        {'args': ['add', 'p.kvdb', 'Outer', '--domain'], 'out': 'added domain 5 with 5.1 "Outer"\n'},
        {'args': ['add', 'p.kvdb', 'Inner', '--domain', '--in', '5'], 'out': 'added domain 5.2 with 5.2.1 "Inner"\n'},
        {'args': ['add', 'p.kvdb', 'Deep', '--in', '5.2', '--description', 'three down'],
         'out': 'added 5.2.2 "Deep"\n'},
        {'args': ['check', 'p.kvdb'],
         'out': 'p.kvdb: sound (file version 1.2, 8 nodes: 6 model objects, 2 domains)\n'},
        {'args': ['ls', 'p.kvdb', '--tree'], 'out': '1          model object  persistent  "Bracket"\n'
                                                   '3          model object  persistent  ""\n'
                                                   '4          model object  persistent  "Bolt M10"\n'
                                                   '5          domain        persistent  (2 nodes)\n'
                                                   '  5.1      model object  persistent  "Outer"\n'
                                                   '  5.2      domain        persistent  (2 nodes)\n'
                                                   '    5.2.1  model object  persistent  "Inner"\n'
                                                   '    5.2.2  model object  persistent  "Deep"  "three down"\n'},
        {'args': ['new', 'empty.kvdb'], 'out': 'made empty.kvdb (an empty database)\n'},
        {'args': ['ls', 'empty.kvdb'], 'out': ''},
        {'args': ['check', 'empty.kvdb'],
         'out': 'empty.kvdb: sound (file version 1.2, 0 nodes: 0 model objects, 0 domains)\n'},
    ])


def group_json():
    """ls --json and --type: the JSON parses and says what the text says."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        for step in SETUP:
            check_step(step, cwd)
        rc, out, err = run(['ls', 'p.kvdb', '--json'], cwd=cwd)
        if rc != 0 or err:
            raise Failure('ls --json: status %d, stderr %r' % (rc, err))
        doc = json.loads(out)
        keys = [n['key'] for n in doc['nodes']]
        if doc['file'] != 'p.kvdb' or keys != ['1', '2', '2.1', '2.2']:
            raise Failure('ls --json: %r' % doc)
        first = doc['nodes'][0]
        expect = {'key': '1', 'type': 'model object', 'typeCode': 4, 'behaviour': 'persistent', 'objectType': 1,
                  'objectTypeName': 'object', 'name': 'Bracket', 'description': 'steel, 2 mm'}
        for k, v in expect.items():
            if first.get(k) != v:
                raise Failure('ls --json: node 1 has %s = %r, expected %r' % (k, first.get(k), v))
        if not re.fullmatch('[0-9a-f]{32}', first.get('globalUniqueId', '')) or \
                first['globalUniqueId'] == doc['nodes'][2]['globalUniqueId']:
            raise Failure('ls --json: objects made by add have distinct global unique ids: %r' % doc['nodes'])
        if doc['nodes'][1].get('childCount') != 2 or 'name' in doc['nodes'][1]:
            raise Failure('ls --json: the domain: %r' % doc['nodes'][1])

        rc, out, err = run(['ls', 'p.kvdb', '--tree', '--json'], cwd=cwd)
        tree = json.loads(out)
        shape = [(n['key'], [c['key'] for c in n.get('children', [])]) for n in tree['nodes']]
        if rc != 0 or shape != [('1', []), ('2', ['2.1', '2.2'])]:
            raise Failure('ls --tree --json: %r' % tree)

        # --type walks through KvApiTypeFilterTraverse: every database object is
        # of type 1 ("object"); none is of 26.
        for args, want in [(['--type', 'object'], ['1', '2', '2.1', '2.2']), (['--type', '1'], ['1', '2', '2.1', '2.2']),
                           (['--type', '26'], []), (['--type', 'guarded'], [])]:
            rc, out, err = run(['ls', 'p.kvdb', '--json'] + args, cwd=cwd)
            got = [n['key'] for n in json.loads(out)['nodes']] if rc == 0 else None
            if got != want:
                raise Failure('ls --json %s: %r (status %d, %s), expected %r' % (' '.join(args), got, rc, err, want))
        rc, out, err = run(['ls', 'p.kvdb', '--type', '26'], cwd=cwd)
        if rc != 0 or out != '':
            raise Failure('ls --type 26: %d %r' % (rc, out))


def group_import():
    """import: the key map, the copy's keys, --in, an empty target, a file into itself."""
    other_ls = '1      model object  persistent  "Hinge"\n2      domain        persistent  (1 node)\n' \
               '  2.1  model object  persistent  "Pin"  "4 mm"\n'
    run_table(SETUP + [
        {'args': ['new', 'o.kvdb']},
        {'args': ['add', 'o.kvdb', 'Hinge']},
        {'args': ['add', 'o.kvdb', 'Pin', '--domain', '--description', '4 mm'],
         'out': 'added domain 2 with 2.1 "Pin"\n', 'ls': {'o.kvdb': other_ls}},
        {'args': ['import', 'p.kvdb', 'o.kvdb'],
         'out': 'copied 2 nodes of o.kvdb into p.kvdb (key in o.kvdb -> key in p.kvdb):\n  1 -> 3\n  2 -> 4\n',
         'same': ['o.kvdb'],
         'ls': {'p.kvdb': SETUP_LS + '3      model object  persistent  "Hinge"\n4      domain        persistent  (1 node)\n'
                                     '  4.1  model object  persistent  "Pin"  "4 mm"\n'}},
        {'args': ['find', 'p.kvdb', 'Pin'], 'out': '4.1  model object  persistent  "Pin"  "4 mm"\n'},
        {'args': ['import', 'p.kvdb', 'o.kvdb', '--in', '2'],
         'out': 'copied 2 nodes of o.kvdb into p.kvdb under 2 (key in o.kvdb -> key in p.kvdb):\n  1 -> 2.3\n  2 -> 2.4\n'},
        {'args': ['find', 'p.kvdb', 'Pin'], 'out': '2.4.1  model object  persistent  "Pin"  "4 mm"\n'
                                                  '4.1    model object  persistent  "Pin"  "4 mm"\n'},
        # A domain that holds no model object, and an empty database.
        {'args': ['import', 'p.kvdb', 'o.kvdb', '--in', '4'],
         'out': 'copied 2 nodes of o.kvdb into p.kvdb under 4 (key in o.kvdb -> key in p.kvdb):\n  1 -> 4.2\n  2 -> 4.3\n'},
        {'args': ['new', 'e.kvdb']},
        {'args': ['import', 'e.kvdb', 'o.kvdb'],
         'out': 'copied 2 nodes of o.kvdb into e.kvdb (key in o.kvdb -> key in e.kvdb):\n  1 -> 1\n  2 -> 2\n',
         'ls': {'e.kvdb': other_ls}},
        # A file into itself doubles it.
        {'args': ['import', 'o.kvdb', 'o.kvdb'],
         'out': 'copied 2 nodes of o.kvdb into o.kvdb (key in o.kvdb -> key in o.kvdb):\n  1 -> 3\n  2 -> 4\n',
         'ls': {'o.kvdb': other_ls + '3      model object  persistent  "Hinge"\n4      domain        persistent  (1 node)\n'
                                     '  4.1  model object  persistent  "Pin"  "4 mm"\n'}},
        {'args': ['import', 'p.kvdb', 'o.kvdb', '--in', '1'], 'rc': 1, 'same': ['p.kvdb', 'o.kvdb'],
         'err': 'kvmodel: import: node 1 in p.kvdb is a model object, not a domain\n'},
        {'args': ['import', 'p.kvdb', 'missing.kvdb'], 'rc': 1, 'same': ['p.kvdb'],
         'err': 'kvmodel: import: cannot open missing.kvdb: no such file\n'},
    ])


def _crc32c_table():
    table = []
    for n in range(256):
        for _ in range(8):
            n = (n >> 1) ^ (0x82F63B78 if n & 1 else 0)
        table.append(n)
    return table


CRC32C_TABLE = _crc32c_table()


def crc32c(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc = (crc >> 8) ^ CRC32C_TABLE[(crc ^ b) & 0xFF]
    return crc ^ 0xFFFFFFFF


def varint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        out.append(b | (0x80 if v else 0))
        if not v:
            return bytes(out)


def model_object(component, name, depth=1):
    """One model object node (docs/object-file-format.md) with a display name."""
    units = varint(len(name)) + b''.join(varint(ord(c)) for c in name)
    frame = varint(len(units)) + units
    return (varint(depth) + varint(4) + varint(component) + b'\x00\x02\x00\x00\x00' +
            b'\x01' + varint(len(frame)) + frame + b'\x00')


def database_file(nodes):
    """A database file of version 1.1 holding `nodes`, each a node's bytes."""
    le = lambda v, n: v.to_bytes(n, 'little')
    body = b''.join(nodes)
    head = b'KVDB' + le(1, 2) + le(1, 2)
    out = head + le(crc32c(head), 4)
    for index, at in enumerate(range(0, len(body), 65536)):
        block = body[at:at + 65536]
        out += le(len(block), 4) + block + le(crc32c(le(index, 4) + le(len(block), 4) + block), 4)
    trailer = le(0, 4) + le(len(nodes), 8) + le(len(body), 8)
    return out + trailer + le(crc32c(trailer), 4)


def group_key_limits():
    """A domain that handed out its last key component, 4294967295, takes no
    new child: import and add refuse and leave the file as it was."""
    last = 4294967295
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        write_bytes(cwd, 'one.kvdb', database_file([model_object(last, 'Far')]))
        write_bytes(cwd, 'two.kvdb', database_file([model_object(last - 1, 'Near'), model_object(last, 'Far')]))
        write_bytes(cwd, 'room.kvdb', database_file([model_object(last - 1, 'Near')]))
        for f in ('one.kvdb', 'two.kvdb'):
            check_step({'args': ['import', f, f], 'rc': 1, 'same': [f],
                        'err_re': r'kvmodel: import: could not copy %s into %s: [^\n]*no free key components left[^\n]*\n'
                                  % (re.escape(f), re.escape(f))}, cwd)
            check_step({'args': ['add', f, 'More'], 'rc': 1, 'same': [f],
                        'err_re': r'kvmodel: add: [^\n]*last key component[^\n]*\n'}, cwd)
            check_step({'args': ['check', f], 'out_re': re.escape(f) + r': sound .*'}, cwd)
        # One component left: the copy takes it, and the next is refused.
        check_step({'args': ['import', 'room.kvdb', 'room.kvdb'],
                    'out': 'copied 1 node of room.kvdb into room.kvdb (key in room.kvdb -> key in room.kvdb):\n'
                           '  4294967294 -> 4294967295\n',
                    'ls': {'room.kvdb': '4294967294  model object  persistent  "Near"\n'
                                        '4294967295  model object  persistent  "Near"\n'}}, cwd)
        check_step({'args': ['import', 'room.kvdb', 'room.kvdb'], 'rc': 1, 'same': ['room.kvdb'],
                    'err_re': r'kvmodel: import: could not copy [^\n]*no free key components left[^\n]*\n'}, cwd)


SHELL_SESSION = '''\
# a comment, then a blank line

ls
add Washer --in 2 --description "DIN 125"
rename 2.2 'Bolt M10'
find "Bolt M10"
undo
find "Bolt M10"
redo
undo
undo
ls --tree
redo
rename 9 nothing
rm 2.1
ls --tree
undo
redo
save
undo
help undo
quit
ls
'''

SHELL_OUT = '''\
1    model object  persistent  "Bracket"  "steel, 2 mm"
2    domain        persistent  (2 nodes)
2.1  model object  persistent  "Fixtures"
2.2  model object  persistent  "Bolt M8"
added 2.3 "Washer"
renamed 2.2 "Bolt M8" -> "Bolt M10"
2.2  model object  persistent  "Bolt M10"
undid: rename 2.2 "Bolt M10"
redid: rename 2.2 "Bolt M10"
undid: rename 2.2 "Bolt M10"
undid: add Washer --in 2 --description "DIN 125"
1      model object  persistent  "Bracket"  "steel, 2 mm"
2      domain        persistent  (2 nodes)
  2.1  model object  persistent  "Fixtures"
  2.2  model object  persistent  "Bolt M8"
redid: add Washer --in 2 --description "DIN 125"
removed 2.1 (model object "Fixtures")
1      model object  persistent  "Bracket"  "steel, 2 mm"
2      domain        persistent  (2 nodes)
  2.2  model object  persistent  "Bolt M8"
  2.3  model object  persistent  "Washer"  "DIN 125"
undid: rm 2.1
redid: rm 2.1
saved p.kvdb
undid: rm 2.1
undo [N]: take back the last change (or the last N)
'''


def group_shell():
    """A piped shell session with undo and redo; its errors name the line."""
    run_table(SETUP + [
        {'args': ['shell', 'p.kvdb'], 'stdin': SHELL_SESSION, 'rc': 1, 'out': SHELL_OUT,
         'err': 'kvmodel: shell: line 8: find: no node named "Bolt M10" in p.kvdb\n'
                'kvmodel: shell: line 14: rename: no node with key 9 in p.kvdb\n'
                'kvmodel: shell: changes to p.kvdb were not saved\n',
         # What was saved: the state before the last undo.
         'ls': {'p.kvdb': '1      model object  persistent  "Bracket"  "steel, 2 mm"\n'
                          '2      domain        persistent  (2 nodes)\n'
                          '  2.2  model object  persistent  "Bolt M8"\n'
                          '  2.3  model object  persistent  "Washer"  "DIN 125"\n'}},
        # Usage errors are status 2; nothing is saved without save.
        {'args': ['shell', 'p.kvdb'], 'stdin': 'rename 1\nrm 1..2\nfrobnicate\nadd "open\nundo\nredo\nadd Nut\n',
         'rc': 2, 'same': ['p.kvdb'], 'out': 'added 3 "Nut"\n',
         'err': 'kvmodel: shell: line 1: rename: NAME is required (see help rename)\n'
                "kvmodel: shell: line 2: rm: KEY: '1..2' is not a key (write keys as 1.4.2: components from 1 up, "
                'joined by dots) (see help rm)\n'
                'kvmodel: shell: line 3: frobnicate: no command "frobnicate" (help lists them)\n'
                'kvmodel: shell: line 4: unterminated " quote\n'
                'kvmodel: shell: line 5: undo: nothing to undo\n'
                'kvmodel: shell: line 6: redo: nothing to redo\n'
                'kvmodel: shell: changes to p.kvdb were not saved\n'},
        # A failed change inside the shell leaves nothing to undo behind.
        {'args': ['shell', 'p.kvdb'], 'stdin': 'add X --in 1\nundo\n', 'rc': 1, 'same': ['p.kvdb'],
         'err': 'kvmodel: shell: line 1: add: node 1 in p.kvdb is a model object, not a domain\n'
                'kvmodel: shell: line 2: undo: nothing to undo\n'},
        # A transient object lives in the session only; its creation is undone
        # and redone as one step with the switch.
        {'args': ['shell', 'p.kvdb'], 'stdin': 'add Scratch --transient\nls\nsave\nundo\nredo\nundo\nls\n',
         'out': 'added 3 "Scratch" (transient: it is not saved)\n'
                '1    model object  persistent  "Bracket"  "steel, 2 mm"\n'
                '2    domain        persistent  (2 nodes)\n'
                '2.2  model object  persistent  "Bolt M8"\n'
                '2.3  model object  persistent  "Washer"  "DIN 125"\n'
                '3    model object  transient   "Scratch"\n'
                'saved p.kvdb\n'
                'undid: add Scratch --transient\n'
                'redid: add Scratch --transient\n'
                'undid: add Scratch --transient\n'
                '1    model object  persistent  "Bracket"  "steel, 2 mm"\n'
                '2    domain        persistent  (2 nodes)\n'
                '2.2  model object  persistent  "Bolt M8"\n'
                '2.3  model object  persistent  "Washer"  "DIN 125"\n',
         'err': 'kvmodel: shell: changes to p.kvdb were not saved\n',
         'ls': {'p.kvdb': '1      model object  persistent  "Bracket"  "steel, 2 mm"\n'
                          '2      domain        persistent  (2 nodes)\n'
                          '  2.2  model object  persistent  "Bolt M8"\n'
                          '  2.3  model object  persistent  "Washer"  "DIN 125"\n'}},
        # The quit warning comes only when the database differs from its file:
        # an undo back to what was read or saved is what the file holds.
        {'args': ['shell', 'p.kvdb'], 'stdin': 'rename 1 Plate\nundo\n', 'same': ['p.kvdb'],
         'out': 'renamed 1 "Bracket" -> "Plate"\nundid: rename 1 Plate\n'},
        {'args': ['shell', 'p.kvdb'], 'stdin': 'rename 1 Plate\nsave\nrename 1 Sheet\nundo\nquit\n',
         'out': 'renamed 1 "Bracket" -> "Plate"\nsaved p.kvdb\nrenamed 1 "Plate" -> "Sheet"\nundid: rename 1 Sheet\n'},
        # Undone past the save, then a new change: the saved state is out of
        # reach, even once the new change is undone.
        {'args': ['shell', 'p.kvdb'], 'stdin': 'rename 1 Bracket\nsave\nundo\nrename 1 Other\nundo\n',
         'out': 'renamed 1 "Plate" -> "Bracket"\nsaved p.kvdb\nundid: rename 1 Bracket\n'
                'renamed 1 "Plate" -> "Other"\nundid: rename 1 Other\n',
         'err': 'kvmodel: shell: changes to p.kvdb were not saved\n'},
        # Several steps at once; a count past the history undoes what there is.
        {'args': ['shell', 'p.kvdb'],
         'stdin': 'rename 1 A\nrename 1 B\nundo 2\nredo 5\nundo 0\nundo two\nredo 1 2\n', 'rc': 2,
         'out': 'renamed 1 "Bracket" -> "A"\nrenamed 1 "A" -> "B"\nundid: rename 1 B\nundid: rename 1 A\n'
                'redid: rename 1 A\nredid: rename 1 B\n',
         'err': 'kvmodel: shell: line 4: redo: nothing more to redo after 2 of 5 steps\n'
                'kvmodel: shell: line 5: undo: "0" is not a number of steps (1 or more)\n'
                'kvmodel: shell: line 6: undo: "two" is not a number of steps (1 or more)\n'
                'kvmodel: shell: line 7: redo: redo takes one number at most\n'
                'kvmodel: shell: changes to p.kvdb were not saved\n'},
        # The history: each step's label, size and place; the undone ones.
        {'args': ['shell', 'p.kvdb'], 'stdin': 'history\nrename 1 A\nadd Nut\ndescribe 1 thin\nundo 2\nhistory\n',
         'same': ['p.kvdb'],
         'out_re': r'0 steps, 0 bytes kept \(at most 268\.4 MB\); the database is as its file\n'
                   r'renamed 1 "Bracket" -> "A"\nadded 3 "Nut"\ndescribed 1 .*\n'
                   r'undid: describe 1 thin\nundid: add Nut\n'
                   r'3 steps, \d+ bytes kept \(at most 268\.4 MB\); the database differs from its file\n'
                   r'  1  rename 1 A  \(1 action, \d+ bytes\)  <- now\n'
                   r'  2  add Nut  \(\d+ actions?, \d+ bytes\)  undone\n'
                   r'  3  describe 1 thin  \(1 action, \d+ bytes\)  undone\n',
         'err': 'kvmodel: shell: changes to p.kvdb were not saved\n'},
        # The history as JSON, oldest step first; the next to undo is current.
        {'args': ['shell', 'p.kvdb'], 'stdin': 'rename 1 A\nrename 1 B\nundo\nhistory --json\nhistory --all\n',
         'same': ['p.kvdb'], 'rc': 2,
         'out_re': r'renamed 1 "Bracket" -> "A"\nrenamed 1 "A" -> "B"\nundid: rename 1 B\n'
                   r'\{"saved":false,"keptBytes":\d+,"maxBytes":268435456,"steps":\['
                   r'\{"label":"rename 1 A","actions":1,"bytes":\d+,"undone":false,"current":true\},'
                   r'\{"label":"rename 1 B","actions":1,"bytes":\d+,"undone":true,"current":false\}\]\}\n',
         'err': 'kvmodel: shell: line 5: history: history takes --json only\n'
                'kvmodel: shell: changes to p.kvdb were not saved\n'},
        # No prompt when standard input is no terminal; the end of input ends the session.
        {'args': ['shell', 'p.kvdb'], 'stdin': '', 'out': ''},
        {'args': ['shell', 'p.kvdb'], 'stdin': 'help\n',
         'out_re': r'commands \(keys are written 1\.4\.2; quote words with blanks in them\):\n(  \S.*\n)+'},
    ])


def run_with_terminal_input(args, text, cwd):
    """Runs kvmodel with standard input on a pseudo-terminal that is given
    `text`; answers (status, stdout, stderr)."""
    master, slave = pty.openpty()
    p = subprocess.Popen([KVMODEL] + args, cwd=cwd, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(slave)
    os.write(master, text.encode())
    out, err = p.communicate(timeout=600)
    os.close(master)
    return p.returncode, out.decode(), err.decode()


def group_shell_terminal():
    """On a terminal the shell greets and prompts before each line."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        for step in SETUP[:2]:
            check_step(step, cwd)
        rc, out, err = run_with_terminal_input(['shell', 'p.kvdb'], 'ls\nquit\n', cwd)
        want = ('kvmodel shell on p.kvdb; help lists the commands\n'
                'kvmodel> 1  model object  persistent  "Bracket"  "steel, 2 mm"\n'
                'kvmodel> ')
        if rc != 0 or out != want or err:
            raise Failure('shell on a terminal: status %d\n%r\nexpected\n%r\nstderr %r' % (rc, out, want, err))


def flip(data, at):
    return data[:at] + bytes([data[at] ^ 0x40]) + data[at + 1:]


def group_bad_input():
    """Missing files, damaged files, keys that name nothing, bad command lines:
    the documented status, one error line, and the file as it was."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        for step in SETUP:
            check_step(step, cwd)
        good = read_bytes(cwd, 'p.kvdb')

        # A missing file, for every subcommand that reads one.
        for args in (['ls', 'm.kvdb'], ['find', 'm.kvdb', 'x'], ['add', 'm.kvdb', 'x'], ['rename', 'm.kvdb', '1', 'x'],
                     ['describe', 'm.kvdb', '1', 'x'], ['rm', 'm.kvdb', '1'], ['check', 'm.kvdb'],
                     ['import', 'm.kvdb', 'p.kvdb'], ['shell', 'm.kvdb']):
            check_step({'args': args, 'rc': 1, 'same': ['p.kvdb'],
                        'err': 'kvmodel: %s: cannot open m.kvdb: no such file\n' % args[0]}, cwd)
            if os.path.exists(os.path.join(cwd, 'm.kvdb')):
                raise Failure('kvmodel %s made m.kvdb' % ' '.join(args))
        check_step({'args': ['ls', '.'], 'rc': 1, 'err': 'kvmodel: ls: cannot open .: it is a directory\n'}, cwd)

        # Damaged files: a byte flipped in the header, in a block, in the
        # trailer; the file cut short; nothing at all; not a database file.
        damaged = {'header': flip(good, 5), 'block': flip(good, 20), 'last byte': flip(good, len(good) - 1),
                   'cut short': good[:len(good) // 2], 'empty': b'', 'text': b'hello, world\n' * 10}
        for what, data in damaged.items():
            write_bytes(cwd, 'bad.kvdb', data)
            for args in (['check', 'bad.kvdb'], ['ls', 'bad.kvdb'], ['rename', 'bad.kvdb', '1', 'x'],
                         ['add', 'bad.kvdb', 'x'], ['rm', 'bad.kvdb', '1'], ['import', 'p.kvdb', 'bad.kvdb'],
                         ['shell', 'bad.kvdb']):
                try:
                    check_step({'args': args, 'rc': 1, 'same': ['bad.kvdb', 'p.kvdb'], 'stdin': 'add x\nsave\n',
                                'err_re': r'kvmodel: %s: bad\.kvdb is not a sound database file: \S[^\n]*\n' % args[0]},
                               cwd)
                except Failure as e:
                    raise Failure('%s file: %s' % (what, e))
        # Where the damage is: the checksum of the block the flipped byte is in.
        rc, out, err = run(['check', 'bad.kvdb'], cwd=cwd)
        write_bytes(cwd, 'bad.kvdb', damaged['block'])
        rc, out, err = run(['check', 'bad.kvdb'], cwd=cwd)
        if rc != 1 or 'block' not in err or out:
            raise Failure('check of a flipped block byte should name the block: %d %r %r' % (rc, out, err))

        same = ['p.kvdb']
        unknown = [
            (['rename', 'p.kvdb', '1.4', 'x'], 'kvmodel: rename: no node with key 1.4 in p.kvdb\n'),
            (['describe', 'p.kvdb', '7', 'x'], 'kvmodel: describe: no node with key 7 in p.kvdb\n'),
            (['rm', 'p.kvdb', '2.9'], 'kvmodel: rm: no node with key 2.9 in p.kvdb\n'),
            (['add', 'p.kvdb', 'x', '--in', '3'], 'kvmodel: add: no node with key 3 in p.kvdb\n'),
            (['add', 'p.kvdb', 'x', '--in', '1'], 'kvmodel: add: node 1 in p.kvdb is a model object, not a domain\n'),
            (['rename', 'p.kvdb', '2', 'x'], 'kvmodel: rename: node 2 in p.kvdb is a domain, not a model object\n'),
            (['describe', 'p.kvdb', '2', 'x'], 'kvmodel: describe: node 2 in p.kvdb is a domain, not a model object\n'),
            (['find', 'p.kvdb', 'Nothing'], 'kvmodel: find: no node named "Nothing" in p.kvdb\n'),
            (['new', 'p.kvdb'], 'kvmodel: new: p.kvdb exists already\n'),
        ]
        for args, err in unknown:
            check_step({'args': args, 'rc': 1, 'same': same, 'err': err}, cwd)

        usage = [
            ([], 'kvmodel: A subcommand is required (see kvmodel --help)\n'),
            (['frobnicate'], 'kvmodel: no subcommand frobnicate (see kvmodel --help)\n'),
            (['ls'], 'kvmodel: ls: FILE is required (see kvmodel ls --help)\n'),
            (['rename', 'p.kvdb', '1'], 'kvmodel: rename: NAME is required (see kvmodel rename --help)\n'),
            (['rename', 'p.kvdb', '1..2', 'x'], None),
            (['rename', 'p.kvdb', '0', 'x'], None),
            (['rename', 'p.kvdb', '', 'x'], None),
            (['rm', 'p.kvdb', 'one'], None),
            (['add', 'p.kvdb', 'x', '--in', '1.'], None),
            (['import', 'p.kvdb', 'p.kvdb', '--in', '-1'], None),
            (['ls', 'p.kvdb', '--bogus'], None),
            (['ls', 'p.kvdb', '--tree', '--type', 'object'], None),
            (['ls', 'p.kvdb', '--type', 'no-such-type'], None),
            (['rm', 'p.kvdb', '1', '2'], None),
            (['demo', 'extra'], None),
        ]
        for args, err in usage:
            check_step({'args': args, 'rc': 2, 'same': same,
                        'err_re': re.escape(err) if err else r'kvmodel: \S[^\n]* \(see kvmodel [a-z ]+--help\)\n'},
                       cwd)

        # A file that cannot be written: the error names it, and nothing is made.
        check_step({'args': ['new', 'no/such/folder/x.kvdb'], 'rc': 1,
                    'err_re': r'kvmodel: new: could not write no/such/folder/x\.kvdb: \S[^\n]*\n'}, cwd)
        if read_bytes(cwd, 'p.kvdb') != good:
            raise Failure('p.kvdb changed')


def group_jt():
    """jt: by the name's last dot, in any case; exit 0 only when all are JT."""
    run_table([
        {'args': ['jt', 'a.jt', 'B.JT', 'c.CoJt', 'parts/d.cojt', '.jt'],
         'out': '"a.jt": JT document\n"B.JT": JT document\n"c.CoJt": JT document\n"parts/d.cojt": JT document\n'
                '".jt": JT document\n'},
        {'args': ['jt', 'a.jt2'], 'rc': 1, 'out': '"a.jt2": not a JT document\n'},
        {'args': ['jt', 'model', 'parts.jt/model', 'x.', ''], 'rc': 1,
         'out': '"model": not a JT document\n"parts.jt/model": not a JT document\n"x.": not a JT document\n'
                '"": not a JT document\n'},
        {'args': ['jt', 'a.jt', 'b.kvdb'], 'rc': 1, 'out': '"a.jt": JT document\n"b.kvdb": not a JT document\n'},
        {'args': ['jt'], 'rc': 2, 'err': 'kvmodel: jt: PATH is required (see kvmodel jt --help)\n'},
    ])


def group_help():
    """--help for the tool and every subcommand, --version."""
    rc, out, err = run(['--help'])
    subs = re.findall(r'^  (\w+) ', out.split('Subcommands:')[-1], re.M)
    want = ['demo', 'new', 'add', 'rename', 'describe', 'rm', 'ls', 'find', 'import', 'check', 'jt', 'shell',
            'dump', 'load', 'diff', 'serve', 'push', 'pull', 'watch']
    if rc != 0 or err or subs != want:
        raise Failure('--help: %d %r lists %r' % (rc, err, subs))
    for sub in want:
        rc, out, err = run([sub, '--help'])
        if rc != 0 or err or not out.startswith('') or ('Usage: kvmodel %s' % sub) not in out:
            raise Failure('%s --help: %d %r\n%s' % (sub, rc, err, out))
    rc, out, err = run(['--version'])
    if rc != 0 or not re.fullmatch(r'kvmodel \d+\.\d+\.\d+\n', out):
        raise Failure('--version: %d %r' % (rc, out))


def group_demo():
    """demo leaves nothing behind; --keep keeps sound files; it never overwrites."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        tmp = os.path.join(cwd, 'tmp')
        os.mkdir(tmp)
        env = dict(os.environ, TMPDIR=tmp)
        rc, out, err = run(['demo'], cwd=cwd, env=env)
        if rc != 0 or err:
            raise Failure('demo: status %d, stderr %r' % (rc, err))
        if os.listdir(tmp) or set(os.listdir(cwd)) != {'tmp'}:
            raise Failure('demo left %r in TMPDIR and %r in its folder' % (os.listdir(tmp), os.listdir(cwd)))
        if not re.search(r'working folder: %s/kvmodel-demo-\w{8} \(removed at the end\)' % re.escape(tmp), out):
            raise Failure('demo does not say where it works:\n' + out)

        kept = os.path.join(cwd, 'kept')
        rc, out, err = run(['demo', '--keep', kept], cwd=cwd, env=env)
        if rc != 0 or err or os.listdir(tmp) or sorted(os.listdir(kept)) != ['assembly.kvdb', 'assembly.kvdb.lock', 'demo.kvdb', 'demo.kvdb.lock']:
            raise Failure('demo --keep: %d %r; kept %r' % (rc, err, os.listdir(kept) if os.path.isdir(kept) else None))
        for f in ('demo.kvdb', 'assembly.kvdb'):
            rc, out, err = run(['check', os.path.join(kept, f)])
            if rc != 0:
                raise Failure('the kept %s is not sound: %s' % (f, err))
        rc, out, err = run(['find', os.path.join(kept, 'demo.kvdb'), 'Washer'])
        if rc != 0 or out != '2.2.1  model object  persistent  "Washer"  "DIN 125"\n':
            raise Failure('the kept demo.kvdb: %r %r' % (out, err))
        before = digest(os.path.join(kept, 'demo.kvdb'))
        rc, out, err = run(['demo', '--keep', kept], cwd=cwd, env=env)
        if rc != 1 or not re.fullmatch(r'kvmodel: demo: \S*demo\.kvdb exists already; the demo does not overwrite it\n',
                                       err) or digest(os.path.join(kept, 'demo.kvdb')) != before:
            raise Failure('demo --keep on a used folder: %d %r' % (rc, err))


def run_on_terminal(args, cwd):
    """Runs kvmodel with standard error on a pseudo-terminal (standard output
    to a pipe); answers (status, stdout, what the terminal got)."""
    master, slave = pty.openpty()
    # Standard output to a file: a pipe could fill while the terminal is read.
    out_file = tempfile.TemporaryFile()
    p = subprocess.Popen([KVMODEL] + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out_file, stderr=slave)
    os.close(slave)
    got = b''
    while True:
        ready, _, _ = select.select([master], [], [], 600)
        if not ready:
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal's other end closed
            break
        if not chunk:
            break
        got += chunk
    p.wait()
    os.close(master)
    out_file.seek(0)
    out = out_file.read()
    out_file.close()
    return p.returncode, out.decode(), got.decode(errors='replace')


def group_progress():
    """A progress bar on standard error only when it is a terminal and the
    database is large (over 10^5 nodes); nothing otherwise."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        check_step({'args': ['new', 'big.kvdb']}, cwd)
        check_step({'args': ['add', 'big.kvdb', 'Part', '--description', 'one of many']}, cwd)
        for _ in range(17):  # a file into itself doubles it: 2^17 = 131072 nodes
            rc, out, err = run(['import', 'big.kvdb', 'big.kvdb'], cwd=cwd)
            if rc != 0 or err:
                raise Failure('import big.kvdb big.kvdb: %d %r' % (rc, err))
        check_step({'args': ['check', 'big.kvdb'],
                    'out': 'big.kvdb: sound (file version 1.2, 131072 nodes: 131072 model objects, 0 domains)\n'}, cwd)

        # Not a terminal: nothing on standard error.
        for args in (['ls', 'big.kvdb'], ['rename', 'big.kvdb', '1', 'First']):
            rc, out, err = run(args, cwd=cwd)
            if rc != 0 or err:
                raise Failure('%s with standard error piped wrote %r' % (' '.join(args), err[:200]))

        rc, out, term = run_on_terminal(['ls', 'big.kvdb'], cwd)
        if rc != 0 or len(out.splitlines()) != 131072:
            raise Failure('ls on a terminal: status %d, %d lines' % (rc, len(out.splitlines())))
        for want in ('kvmodel: reading big.kvdb (', 'kvmodel: listing big.kvdb [', '100% 131072/131072', '\r\x1b[K'):
            if want not in term:
                raise Failure('the terminal did not get %r; it got %r' % (want, term[:300]))
        if not term.endswith('\r\x1b[K'):
            raise Failure('the bar was not cleared at the end: %r' % term[-80:])
        rc, out, term = run_on_terminal(['rename', 'big.kvdb', '1', 'Second'], cwd)
        if rc != 0 or 'kvmodel: writing big.kvdb (131072 nodes) ...' not in term:
            raise Failure('rename on a terminal: %d %r' % (rc, term[:300]))

        # A small file on a terminal: nothing.
        check_step({'args': ['new', 'small.kvdb']}, cwd)
        rc, out, term = run_on_terminal(['ls', 'small.kvdb'], cwd)
        if rc != 0 or term:
            raise Failure('ls of a small file on a terminal wrote %r' % term)



def run_bytes(args, stdin=None, cwd=None):
    """Runs kvmodel with bytes in and out; answers (exit status, stdout, stderr)."""
    p = subprocess.run([KVMODEL] + args, input=stdin, cwd=cwd, capture_output=True, timeout=600)
    return p.returncode, p.stdout, p.stderr.decode(errors='replace')


CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'fuzz', 'corpus')

# Names that must travel through dump and load unchanged: non-ASCII text in
# every UTF-8 length, control characters, quotes and backslashes, the empty name.
ODD_NAMES = ['Écrou "à" créneaux', '日本 😀', 'tab\there', 'line\nbreak\x1b[31m\x01', 'back\\slash', '', ' ', '\x7f\u0085\u202e']


def make_files(cwd):
    """The table of files for the dump and diff groups: name -> path."""
    files = {'setup.kvdb': None, 'odd.kvdb': None, 'deep.kvdb': None, 'empty.kvdb': None}
    for step in SETUP:
        check_step({'args': [a if a != 'p.kvdb' else 'setup.kvdb' for a in step['args']]}, cwd)
    check_step({'args': ['new', 'odd.kvdb']}, cwd)
    for name in ODD_NAMES:
        check_step({'args': ['add', 'odd.kvdb', name, '--description', name + '\x02']}, cwd)
    # Deep nesting: 40 domains, each inside the one before.
    check_step({'args': ['new', 'deep.kvdb']}, cwd)
    key = ''
    for depth in range(1, 41):
        args = ['add', 'deep.kvdb', 'level %d' % depth, '--domain'] + (['--in', key] if key else [])
        check_step({'args': args}, cwd)
        key = key + '.2' if key else '1'
    check_step({'args': ['new', 'empty.kvdb']}, cwd)
    for f in files:
        files[f] = os.path.join(cwd, f)
    # Every field a file holds (an id, a negative object type, attributes at two
    # levels, an application object of bytes that are no UTF-8, a node made in an
    # open transaction, an instance manager, key component 40000), and a file of
    # the older version.
    files['nested.kvdb'] = os.path.join(CORPUS, 'nested.kvdb')
    files['version-1.0.kvdb'] = os.path.join(CORPUS, 'version-1.0.kvdb')
    return files


def without_generation(data):
    """A file's bytes without its trailer's save count (and the checksum over
    it): the content of two files that were saved a different number of times."""
    return data[:-12]


def group_dump_load():
    """load(dump(f)) is f again, byte for byte, for a table of files; dump to
    a file and to standard output, load from a file and from standard input."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        for name, path in make_files(cwd).items():
            rc, text, err = run_bytes(['dump', path])
            if rc != 0 or err:
                raise Failure('dump %s: %d %r' % (name, rc, err))
            lines = text.decode().split('\n')[:-1]
            if json.loads(lines[0]) != {'format': 'kvmodel dump', 'version': 1}:
                raise Failure('dump %s: the head line is %r' % (name, lines[0]))
            keys = [json.loads(line)['key'] for line in lines[1:]]
            if keys != sorted(keys, key=lambda k: [int(c) for c in k.split('.')]):
                raise Failure('dump %s: the nodes are not in key order: %r' % (name, keys))
            rc, _, err = run_bytes(['dump', path, '-o', 'text.jsonl'], cwd=cwd)
            if rc != 0 or err or read_bytes(cwd, 'text.jsonl') != text:
                raise Failure('dump %s -o text.jsonl: %d %r' % (name, rc, err))
            back = 'back-' + name
            rc, out, err = run_bytes(['load', 'text.jsonl', back], cwd=cwd)
            if rc != 0 or err or out != b'loaded %d node%s from text.jsonl into %s\n' % (
                    len(lines) - 1, b'' if len(lines) == 2 else b's', back.encode()):
                raise Failure('load of %s: %d %r %r' % (name, rc, out, err))
            with open(path, 'rb') as f:
                original = f.read()
            # A file an older build wrote (an older version, a node with the
            # tag of an open transaction) comes back as this build writes it,
            # equal in content (the dump and diff below).
            if name not in ('version-1.0.kvdb', 'nested.kvdb') and \
                    without_generation(read_bytes(cwd, back)) != without_generation(original):
                raise Failure('load(dump(%s)) is not the same file' % name)
            if name == 'nested.kvdb':  # now a file of this build with every field: byte for byte
                rc, _, err = run_bytes(['dump', back, '-o', 'back.jsonl'], cwd=cwd)
                rc2, _, err2 = run_bytes(['load', 'back.jsonl', 'again.kvdb'], cwd=cwd)
                if rc or rc2 or without_generation(read_bytes(cwd, 'again.kvdb')) != \
                        without_generation(read_bytes(cwd, back)):
                    raise Failure('load(dump(%s)) is not the same file: %r %r' % (back, err, err2))
            rc, again, err = run_bytes(['dump', back], cwd=cwd)
            if rc != 0 or again != text:
                raise Failure('dump(load(dump(%s))) differs:\n%s\n%s' % (name, text.decode(), again.decode()))
            rc, out, err = run_bytes(['diff', path, back], cwd=cwd)
            if rc != 0 or out or err:
                raise Failure('diff %s %s: %d %r %r' % (name, back, rc, out, err))
            # Standard input and output.
            rc, piped, err = run_bytes(['dump', '-', '-o', '-'], stdin=original)
            if rc != 0 or piped != text:
                raise Failure('dump - of %s: %d %r' % (name, rc, err))
            rc, out, err = run_bytes(['load', '-', 'stdin-' + name], stdin=text, cwd=cwd)
            if rc != 0 or err or without_generation(read_bytes(cwd, 'stdin-' + name)) != \
                    without_generation(read_bytes(cwd, back)):
                raise Failure('load - of %s: %d %r' % (name, rc, err))

        # Characters that steer a terminal or reorder text are escaped in a
        # dump (which git shows as it stands); the plain non-ASCII ones are not.
        _, odd, _ = run_bytes(['dump', 'odd.kvdb'], cwd=cwd)
        odd = odd.decode()
        if '\u0085' in odd or '\u202e' in odd or '\\u0085\\u202e' not in odd or '日本 😀' not in odd:
            raise Failure('the dump of odd names does not escape as it should:\n' + odd)

        # A dump written by hand: a name with a lone surrogate (an array of
        # units) and data given in hexadecimal come back as written.
        head = '{"format":"kvmodel dump","version":1}\n'
        by_hand = head + ''.join(json.dumps(n, separators=(',', ':'), ensure_ascii=False) + '\n' for n in [
            {'key': '1', 'type': 'domain', 'typeCode': 2, 'behaviour': 'persistent', 'objectType': 7},
            {'key': '1.5', 'type': 'model object', 'typeCode': 4, 'behaviour': 'persistent', 'objectType': 1,
             'globalUniqueId': '00112233445566778899aabbccddeeff', 'name': [72, 0xD800, 105], 'description': 'x',
             'attributes': [{'level': 0, 'name': 'a', 'type': 1, 'value': 'v'},
                            {'level': 1, 'name': 'a', 'type': 2, 'value': [0xDFFF]}],
             'appObjects': [{'name': 'm', 'dataHex': '00ff80'}]},
        ])
        write_bytes(cwd, 'hand.jsonl', by_hand.encode())
        check_step({'args': ['load', 'hand.jsonl', 'hand.kvdb'], 'out': 'loaded 2 nodes from hand.jsonl into hand.kvdb\n'},
                   cwd)
        rc, out, err = run(['dump', 'hand.kvdb'], cwd=cwd)
        if rc != 0 or out != by_hand:
            raise Failure('a dump by hand comes back as:\n%s\nnot\n%s' % (out, by_hand))


def group_git_textconv():
    """The git set-up of docs/kvmodel.md: git diff of a .kvdb file shows the
    dump lines of the node that changed."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        env = dict(os.environ, PATH=os.path.dirname(KVMODEL) + os.pathsep + os.environ.get('PATH', ''),
                   HOME=cwd, GIT_CONFIG_NOSYSTEM='1', GIT_AUTHOR_NAME='t', GIT_AUTHOR_EMAIL='t@example.invalid',
                   GIT_COMMITTER_NAME='t', GIT_COMMITTER_EMAIL='t@example.invalid')

        def git(*args):
            p = subprocess.run(['git'] + list(args), cwd=cwd, env=env, capture_output=True, text=True, timeout=600)
            if p.returncode != 0:
                raise Failure('git %s: %s%s' % (' '.join(args), p.stdout, p.stderr))
            return p.stdout

        git('init', '-q')
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'docs', 'kvmodel.md')) as f:
            guide = f.read()
        setup = re.search(r'once per repository.*?```sh\n(.*?)```', guide, re.S | re.I).group(1)
        p = subprocess.run(['sh', '-e', '-c', setup], cwd=cwd, env=env, capture_output=True, text=True, timeout=600)
        if p.returncode != 0:
            raise Failure('the set-up of the guide fails: %s' % p.stderr)
        for step in SETUP:
            check_step(step, cwd)
        git('add', '.')
        git('commit', '-q', '-m', 'one')
        check_step({'args': ['rename', 'p.kvdb', '2.2', 'Bolt M10']}, cwd)
        out = git('diff')
        changed = [l for l in out.splitlines() if l[:1] in '+-' and not l.startswith(('+++', '---'))]
        if (len(changed) != 2 or not changed[0].startswith('-{"key":"2.2"') or '"name":"Bolt M8"' not in changed[0]
                or '"name":"Bolt M10"' not in changed[1]):
            raise Failure('git diff with the textconv driver:\n' + out)


def group_load_errors():
    """A dump with any fault is refused whole, saying which line and why, and
    leaves no file behind; an existing file is never overwritten."""
    head = '{"format":"kvmodel dump","version":1}\n'
    obj = '{"key":"1","type":"model object","typeCode":4,"behaviour":"persistent","objectType":1,"name":"A"}\n'
    cases = [
        ('', 'T is empty: a dump begins with its head line'),
        (obj, 'T line 1: the first line is no head line ({"format":"kvmodel dump","version":1})'),
        ('{"format":"kvmodel dump","version":2}\n', 'T line 1: a dump of a version this kvmodel does not read '
                                                    '(it reads version 1)'),
        (head + 'not json\n', 'T line 2: no JSON object (one node a line)'),
        (head + '[1]\n', 'T line 2: a node line must be one JSON object'),
        (head + obj.replace('"name"', '"nmae"'), 'T line 2: the node has an unknown field "nmae"'),
        (head + obj.replace('"1"', '"1..2"'), 'T line 2: "key" is missing or no key (1.4.2)'),
        (head + obj.replace('"key":"1"', '"key":"3.1"'),
         'T line 2: node 3.1: no domain 3 for it (a domain comes before its nodes)'),
        (head + obj + obj.replace('"key":"1"', '"key":"1.1"'),
         'T line 3: node 1.1: node 1 is a model object, not a domain'),
        (head + obj + obj, 'T line 3: node 1: key 1 is there twice'),
        (head + obj.replace('persistent', 'transient'),
         'T line 2: "behaviour" must be "persistent" or "new" (a transient node is never saved)'),
        (head + obj.replace('"typeCode":4', '"typeCode":2'), 'T line 2: "type" does not name node type 2 (domain)'),
        (head + obj.replace('"typeCode":4', '"typeCode":99').replace('model object', 'node type 99')
         .replace(',"name":"A"', ''),
         'T line 2: node 1: it could not be made: .*'),
        (head + obj.replace('"name":"A"', '"name":"A","globalUniqueId":"12"'),
         'T line 2: "globalUniqueId" is no text of 32 hexadecimal digits'),
        (head + obj.replace('"name":"A"', '"name":"A","appObjects":[{"name":"m","dataHex":"0g"}]'),
         'T line 2: "dataHex" is no string of hexadecimal digit pairs'),
        (head + obj.replace('"name":"A"', '"name":"A","appObjects":[{"name":"m","data":"1"},{"name":"m","data":"2"}]'),
         'T line 2: node 1: two application objects are called "m"'),
        (head + obj.replace('"name":"A"', '"name":"A","attributes":[{"level":1,"name":"a","type":0,"value":""}]'),
         'T line 2: node 1: attribute level 1 is above the database'),
        (head + obj.replace('"name":"A"', '"name":"A","attributes":[{"level":0,"name":"","type":0,"value":""}]'),
         'T line 2: node 1: an attribute has an empty name'),
        (head + obj.replace('"objectType":1', '"objectType":"one"'),
         'T line 2: "objectType" is missing or no whole number'),
        (head + '{"key":"1","typeCode":3,"objectType":1,"name":"x"}\n', 'T line 2: only a model object has a "name"'),
    ]
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        for text, why in cases:
            write_bytes(cwd, 'T', text.encode())
            check_step({'args': ['load', 'T', 'out.kvdb'], 'rc': 1, 'err_re': re.escape('kvmodel: load: ') +
                        (why if why.endswith('.*') else re.escape(why)) + '\n'}, cwd)
            if os.path.exists(os.path.join(cwd, 'out.kvdb')):
                raise Failure('a refused load left out.kvdb behind: %r' % text)
        write_bytes(cwd, 'T', (head + obj).encode())
        check_step({'args': ['new', 'have.kvdb']}, cwd)
        check_step({'args': ['load', 'T', 'have.kvdb'], 'rc': 1, 'same': ['have.kvdb'],
                    'err': 'kvmodel: load: have.kvdb exists already\n'}, cwd)
        check_step({'args': ['load', 'nothing.jsonl', 'x.kvdb'], 'rc': 1,
                    'err': 'kvmodel: load: cannot open nothing.jsonl\n'}, cwd)


def group_diff():
    """diff by key and by id, text and JSON, on a table of pairs; status 0
    equal, 1 different, 2 trouble."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        make_files(cwd)
        for a, b in (('setup.kvdb', 'x.kvdb'), ('setup.kvdb', 'moved.kvdb')):
            shutil.copy(os.path.join(cwd, a), os.path.join(cwd, b))
        check_step({'args': ['rename', 'x.kvdb', '1', 'Support']}, cwd)
        check_step({'args': ['describe', 'x.kvdb', '2.2', 'zinc']}, cwd)
        check_step({'args': ['rm', 'x.kvdb', '2.1']}, cwd)
        check_step({'args': ['add', 'x.kvdb', 'Nut', '--in', '2']}, cwd)
        # moved.kvdb: node 1 taken out and put back as 3, with its id (through dump and load).
        rc, text, _ = run(['dump', 'moved.kvdb'], cwd=cwd)
        lines = text.split('\n')[:-1]
        lines.append(lines[1].replace('"key":"1"', '"key":"3"'))
        del lines[1]
        write_bytes(cwd, 'moved.jsonl', ('\n'.join(lines) + '\n').encode())
        os.remove(os.path.join(cwd, 'moved.kvdb'))
        check_step({'args': ['load', 'moved.jsonl', 'moved.kvdb']}, cwd)

        _, setup_dump, _ = run(['dump', 'setup.kvdb'], cwd=cwd)
        ids = {json.loads(l)['key']: json.loads(l).get('globalUniqueId') for l in setup_dump.splitlines()[1:]}
        _, x_dump, _ = run(['dump', 'x.kvdb'], cwd=cwd)
        nut = [json.loads(l) for l in x_dump.splitlines()[1:] if '"Nut"' in l][0]
        table = [
            (['diff', 'setup.kvdb', 'setup.kvdb'], 0, ''),
            (['diff', 'setup.kvdb', 'setup.kvdb', '--by-id'], 0, ''),
            (['diff', 'setup.kvdb', 'x.kvdb', '--by-id'], 1,
             'changed 1 name: "Bracket" -> "Support"\n'
             'removed 2.1 model object "Fixtures"\n'
             'changed 2.2 description: "" -> "zinc"\n'
             'added 2.3 model object "Nut"\n'),
            (['diff', 'setup.kvdb', 'moved.kvdb'], 1,
             'removed 1 model object "Bracket"\n'
             'added 3 model object "Bracket"\n'),
            (['diff', 'setup.kvdb', 'moved.kvdb', '--by-id'], 1, 'changed 1 key: "1" -> "3"\n'),
            (['diff', 'empty.kvdb', 'setup.kvdb'], 1,
             'added 1 model object "Bracket"\nadded 2 domain\nadded 2.1 model object "Fixtures"\n'
             'added 2.2 model object "Bolt M8"\n'),
            (['diff', 'odd.kvdb', 'odd.kvdb'], 0, ''),
        ]
        for args, rc, out in table:
            got_rc, got, err = run(args, cwd=cwd)
            if got_rc != rc or err or (out is not None and got != out):
                raise Failure('kvmodel %s: status %d (expected %d)\n%s%s' % (' '.join(args), got_rc, rc, got, err))
        check_step({'args': ['diff', 'setup.kvdb', 'x.kvdb'], 'rc': 1,
                    'out': 'changed 1 name: "Bracket" -> "Support"\n'
                           'removed 2.1 model object "Fixtures"\n'
                           'changed 2.2 description: "" -> "zinc"\n'
                           'added 2.3 model object "Nut"\n'}, cwd)
        # By key, another node under the same key shows each field that differs.
        shutil.copy(os.path.join(cwd, 'setup.kvdb'), os.path.join(cwd, 'other.kvdb'))
        check_step({'args': ['rm', 'other.kvdb', '1']}, cwd)
        check_step({'args': ['load', 'moved.jsonl', 'y.kvdb']}, cwd)
        check_step({'args': ['diff', 'y.kvdb', 'other.kvdb'], 'rc': 1, 'out': 'removed 3 model object "Bracket"\n'},
                   cwd)
        rc, out, err = run(['diff', 'setup.kvdb', 'odd.kvdb'], cwd=cwd)
        for want in ('changed 1 name: "Bracket" -> "Écrou \\"à\\" créneaux"\n',
                     'changed 2 type: "domain" -> "model object"\n', 'removed 2.1 model object "Fixtures"\n',
                     'added 8 model object "'):
            if rc != 1 or want not in out:
                raise Failure('diff of unlike nodes under one key lacks %r:\n%s' % (want, out))
        if re.search(r'^changed 2 typeCode', out, re.M) or not re.search(
                r'^changed 1 globalUniqueId: "[0-9a-f]{32}" -> "[0-9a-f]{32}"$', out, re.M):
            raise Failure('diff of unlike nodes: the id or the type code:\n' + out)
        # JSON: the same in one object.
        rc, out, err = run(['diff', 'setup.kvdb', 'x.kvdb', '--by-id', '--json'], cwd=cwd)
        j = json.loads(out)
        if (rc != 1 or j['equal'] or j['pairedBy'] != 'globalUniqueId' or [n['key'] for n in j['added']] != ['2.3']
                or [n['name'] for n in j['removed']] != ['Fixtures']
                or j['changed'][0] != {'key': '1', 'changes': {'name': {'a': 'Bracket', 'b': 'Support'}}}):
            raise Failure('diff --json: %d %s' % (rc, out))
        rc, out, err = run(['diff', 'setup.kvdb', 'moved.kvdb', '--by-id', '--json'], cwd=cwd)
        if json.loads(out)['changed'] != [{'key': '1', 'keyB': '3', 'changes': {'key': {'a': '1', 'b': '3'}}}]:
            raise Failure('diff --by-id --json of a moved node: %s' % out)
        rc, out, err = run(['diff', 'setup.kvdb', 'setup.kvdb', '--json'], cwd=cwd)
        if rc != 0 or json.loads(out)['equal'] is not True:
            raise Failure('diff --json of equal files: %d %s' % (rc, out))
        # Trouble is status 2.
        write_bytes(cwd, 'bad.kvdb', b'not a database')
        for args, err_re in ((['diff', 'setup.kvdb', 'nofile.kvdb'], 'kvmodel: diff: cannot open nofile.kvdb: no such file\n'),
                             (['diff', 'bad.kvdb', 'setup.kvdb'], 'kvmodel: diff: bad.kvdb is not a sound database file: .*\n'),
                             (['diff', 'setup.kvdb'], 'kvmodel: diff: B is required .*\n'),
                             (['diff', '-', '-'], 'kvmodel: diff: only one of A and B can be standard input\n')):
            check_step({'args': args, 'rc': 2, 'err_re': err_re, 'stdin': ''}, cwd)
        # Standard input on one side.
        with open(os.path.join(cwd, 'setup.kvdb'), 'rb') as f:
            rc, out, err = run_bytes(['diff', '-', 'x.kvdb', '--by-id'], stdin=f.read(), cwd=cwd)
        if rc != 1 or not out.startswith(b'changed 1 name: "Bracket" -> "Support"\n'):
            raise Failure('diff - x.kvdb: %d %r %r' % (rc, out, err))



def group_conventions():
    """What every subcommand shares: a failed write to standard output fails
    the command, - for standard input, ls KEY, find by prefix and pattern,
    --quiet, --json on find, check and describe, help."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        for step in SETUP:
            check_step(step, cwd)
        # Output that cannot be written (a full disk) is an error, whatever printed it.
        for args in (['ls', 'p.kvdb'], ['ls', 'p.kvdb', '--json'], ['find', 'p.kvdb', 'Bracket'], ['check', 'p.kvdb'],
                     ['dump', 'p.kvdb'], ['diff', 'p.kvdb', 'p.kvdb', '--json'], ['jt', 'a.jt'], ['help'], ['--help'],
                     ['rename', 'p.kvdb', '1', 'Bracket']):
            with open('/dev/full', 'w') as full:
                p = subprocess.run([KVMODEL] + args, cwd=cwd, stdout=full, stderr=subprocess.PIPE, text=True,
                                   timeout=600)
            if p.returncode != 1 or not re.fullmatch(r'kvmodel: (\w+: )?could not write to standard output.*\n',
                                                     p.stderr):
                raise Failure('kvmodel %s > /dev/full: status %d, %r' % (' '.join(args), p.returncode, p.stderr))
        with open(os.path.join(cwd, 'p.kvdb'), 'rb') as f:
            data = f.read()
        for args, want in ((['ls', '-'], SETUP_LS.replace('  2.', '2.').replace('2      ', '2    ')
                            .replace('1      ', '1    ')),
                           (['find', '-', 'Bolt M8'], '2.2  model object  persistent  "Bolt M8"\n'),
                           (['check', '-'], '(standard input): sound (file version 1.2, 4 nodes: 3 model objects, '
                                            '1 domain)\n')):
            rc, out, err = run_bytes(args, stdin=data, cwd=cwd)
            if rc != 0 or out.decode() != want or err:
                raise Failure('kvmodel %s < p.kvdb: %d %r %r' % (' '.join(args), rc, out, err))
        rc, out, err = run_bytes(['check', '-'], stdin=b'KVDB?', cwd=cwd)
        if rc != 1 or not err.startswith('kvmodel: check: (standard input) is not a sound database file: '):
            raise Failure('check - of damage: %d %r' % (rc, err))
        run_table_in(cwd, [
            # ls KEY: the node and everything in it.
            {'args': ['ls', 'p.kvdb', '2', '--tree'], 'out': '2      domain        persistent  (2 nodes)\n'
                                                          '  2.1  model object  persistent  "Fixtures"\n'
                                                          '  2.2  model object  persistent  "Bolt M8"\n'},
            {'args': ['ls', 'p.kvdb', '2.2'], 'out': '2.2  model object  persistent  "Bolt M8"\n'},
            {'args': ['ls', 'p.kvdb', '2', '--type', 'object'], 'out': '2    domain        persistent  (2 nodes)\n'
                                                                    '2.1  model object  persistent  "Fixtures"\n'
                                                                    '2.2  model object  persistent  "Bolt M8"\n'},
            {'args': ['ls', 'p.kvdb', '3'], 'rc': 1, 'err': 'kvmodel: ls: no node with key 3 in p.kvdb\n'},
            {'args': ['ls', 'p.kvdb', '2.'], 'rc': 2, 'err_re': r"kvmodel: ls: KEY: '2\.' is not a key .*\n"},
            # find: exactly, by prefix, by pattern.
            {'args': ['add', 'p.kvdb', 'Bolt*', '--in', '2']},
            {'args': ['find', 'p.kvdb', '--prefix', 'Bolt'], 'out': '2.2  model object  persistent  "Bolt M8"\n'
                                                                   '2.3  model object  persistent  "Bolt*"\n'},
            {'args': ['find', 'p.kvdb', '--prefix', ''], 'out_re': r'(\S+ +model object  .*\n){4}'},
            {'args': ['find', 'p.kvdb', 'Bolt*'], 'out': '2.3  model object  persistent  "Bolt*"\n'},
            {'args': ['find', 'p.kvdb', '--prefix', 'bolt'], 'rc': 1,
             'err': 'kvmodel: find: no node named beginning with "bolt" in p.kvdb\n'},
            {'args': ['find', 'p.kvdb'], 'rc': 2, 'err_re': r'kvmodel: find: NAME \(or --prefix or --glob\) is required.*\n'},
            {'args': ['find', 'p.kvdb', 'x', '--glob', 'y'], 'rc': 2, 'err_re': r'kvmodel: find: NAME excludes --glob.*\n'},
            # --quiet: nothing but errors.
            {'args': ['-q', 'add', 'p.kvdb', 'Quiet'], 'out': ''},
            {'args': ['rename', 'p.kvdb', '3', 'Hush', '--quiet'], 'out': ''},
            {'args': ['ls', 'p.kvdb', '-q'], 'out': ''},
            {'args': ['find', 'p.kvdb', 'Nobody', '-q'], 'rc': 1, 'err': 'kvmodel: find: no node named "Nobody" in p.kvdb\n'},
            {'args': ['find', 'p.kvdb', 'Hush'], 'out': '3  model object  persistent  "Hush"\n'},
            # help: the same as --help, status 0; a subcommand's; an unknown one.
            {'args': ['help', 'nope'], 'rc': 2, 'err': 'kvmodel: help: no subcommand nope (see kvmodel help)\n'},
        ])
        glob_names = ['Bolt M8', 'Bolt*', 'Bracket', 'Fixtures', 'Hush', 'Bolt?']
        check_step({'args': ['add', 'p.kvdb', 'Bolt?']}, cwd)
        for pattern, want in (('*', glob_names), ('B*', ['Bolt M8', 'Bolt*', 'Bracket', 'Bolt?']),
                              ('?olt*', ['Bolt M8', 'Bolt*', 'Bolt?']), ('Bolt\\*', ['Bolt*']), ('Bolt\\?', ['Bolt?']),
                              ('Bolt?', ['Bolt*', 'Bolt?']), ('[FH]*', ['Fixtures', 'Hush']),
                              ('[!B]*', ['Fixtures', 'Hush']), ('[a-z]*', []), ('*M8', ['Bolt M8']),
                              ('*t*e*', ['Fixtures']), ('*c*e*', ['Bracket']), ('Br[', []), ('', [])):
            rc, out, err = run(['find', 'p.kvdb', '--glob', pattern, '--json'], cwd=cwd)
            got = sorted(n['name'] for n in json.loads(out)['nodes']) if rc == 0 else []
            if got != sorted(want) or rc != (0 if want else 1):
                raise Failure('find --glob %r: status %d, %r, expected %r' % (pattern, rc, got, want))
        rc, out, err = run(['find', 'p.kvdb', 'Bracket', '--json'], cwd=cwd)
        j = json.loads(out)
        if rc != 0 or j['name'] != 'Bracket' or [n['key'] for n in j['nodes']] != ['1']:
            raise Failure('find --json: %s' % out)
        rc, out, err = run(['check', 'p.kvdb', '--json'], cwd=cwd)
        if rc != 0 or json.loads(out) != {'file': 'p.kvdb', 'sound': True, 'fileVersion': '1.2', 'nodes': 7,
                                          'modelObjects': 6, 'domains': 1}:
            raise Failure('check --json: %s' % out)
        write_bytes(cwd, 'bad.kvdb', b'KVDB')
        rc, out, err = run(['check', 'bad.kvdb', '--json'], cwd=cwd)
        if rc != 1 or json.loads(out) != {'file': 'bad.kvdb', 'sound': False} or 'not a sound database' not in err:
            raise Failure('check --json of damage: %d %s %s' % (rc, out, err))
        rc, out, err = run(['describe', 'p.kvdb', '1', 'zinc "plated"', '--json'], cwd=cwd)
        if rc != 0 or json.loads(out) != {'key': '1', 'name': 'Bracket', 'before': 'steel, 2 mm',
                                          'description': 'zinc "plated"'}:
            raise Failure('describe --json: %s' % out)
        rc, out, err = run(['help'], cwd=cwd)
        rc2, out2, _ = run(['--help'], cwd=cwd)
        if rc != 0 or rc2 != 0 or out != out2 or 'dump' not in out:
            raise Failure('kvmodel help: %d %r' % (rc, out))
        rc, out, err = run(['help', 'dump'], cwd=cwd)
        rc2, out2, _ = run(['dump', '--help'], cwd=cwd)
        if rc != 0 or out != out2 or '--output' not in out:
            raise Failure('kvmodel help dump: %d %r' % (rc, out))
        # The help speaks the user's words: no class names of the library.
        rc, out, err = run(['help', '--all'], cwd=cwd)
        names = re.findall(r'\b(?:Kv|Db|Api|Idx|Attr|RW)[A-Z]\w*', out)
        if rc != 0 or names or 'Usage: kvmodel diff' not in out:
            raise Failure('help --all: %d; class names %r' % (rc, names))


def run_table_in(cwd, steps):
    for step in steps:
        check_step(step, cwd)


class Terminal:
    """kvmodel on a pseudo-terminal of its own (standard input, output and
    error, its controlling terminal, so that Ctrl-C sends SIGINT)."""

    def __init__(self, args, cwd, env, stdout_path=None):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                if stdout_path:  # standard output to a file, not the terminal
                    os.dup2(os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 1)
                os.execve(KVMODEL, [KVMODEL] + args, env)
            finally:
                os._exit(127)
        self.seen = b''
        self.rest = b''

    def type(self, text):
        os.write(self.fd, text.encode())

    def until(self, text):
        """Reads until `text` has come; answers what came up to its end."""
        want = text.encode()
        while want not in self.rest:
            ready, _, _ = select.select([self.fd], [], [], 120)
            chunk = b''
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    chunk = b''
            if not chunk:
                gone = os.waitpid(self.pid, os.WNOHANG)
                raise Failure('the terminal never showed %r (kvmodel: %r); it showed:\n%r'
                              % (text, gone, self.seen + self.rest))
            self.rest += chunk
        end = self.rest.index(want) + len(want)
        got, self.rest = self.rest[:end], self.rest[end:]
        self.seen += got
        return got.decode(errors='replace')

    def finish(self):
        """Waits for the end; answers the exit status and what came last."""
        while True:
            ready, _, _ = select.select([self.fd], [], [], 120)
            if not ready:
                os.kill(self.pid, 9)
                raise Failure('kvmodel did not end; the terminal showed:\n%r' % (self.seen + self.rest))
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            self.rest += chunk
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status), self.rest.decode(errors='replace')


PROMPT = 'kvmodel> '


def group_shell_editing():
    """The shell on a terminal: line editing, history recall (in the session
    and from the history file of the last one), tab completion of commands and
    keys, Ctrl-C dropping the line and keeping the session and its changes,
    and leaving asked about only while there are unsaved changes."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        for step in SETUP:
            check_step(step, cwd)
        env = dict(os.environ, HOME=cwd, TERM='xterm')
        env.pop('KVMODEL_HISTORY', None)
        t = Terminal(['shell', 'p.kvdb'], cwd, env)
        t.until('kvmodel shell on p.kvdb; help lists the commands\r\n')
        t.until(PROMPT)
        steps = [
            # Editing: Ctrl-A to the start, Ctrl-F twice, insert the missing "d".
            ('ad Nut\x01\x06\x06d\r', 'added 3 "Nut"'),
            # The up arrow recalls the last line.
            ('\x1b[A\r', 'added 4 "Nut"'),
            # Ctrl-P too, and Ctrl-E, a backspace and more text edit it.
            ('\x10\x05\x7fX\r', 'added 5 "NuX"'),
            # Tab completes a command, and a key one component at a time.
            ('ren\t1 Support\r', 'renamed 1 "Bracket" -> "Support"'),
            ('describe 2.\t', None),
        ]
        for keys, want in steps:
            t.type(keys)
            if want:
                t.until(want)
                t.until(PROMPT)
        # Two keys begin with 2.: the first Tab lists them.
        t.until('2.1  2.2')
        t.type('\x15')  # Ctrl-U: the line is cleared
        t.type('rename 2.2\t')
        t.until('rename 2.2')
        t.type('Bolt\r')
        t.until('renamed 2.2 "Bolt M8" -> "Bolt"')
        t.until(PROMPT)
        # Ctrl-C drops the line being typed; the session and its changes stay.
        t.type('rm 1')
        t.until('rm 1')
        t.type('\x03')
        t.until('^C')
        t.until(PROMPT)
        t.type('ls 1\r')
        t.until('1  model object  persistent  "Support"  "steel, 2 mm"')
        t.until(PROMPT)
        # Ctrl-D with unsaved changes asks; no keeps the session.
        t.type('\x04')
        t.until('changes to p.kvdb are not saved; quit anyway? (y/n) ')
        t.type('n\r')
        t.until(PROMPT)
        t.type('save\r')
        t.until('saved p.kvdb')
        t.until(PROMPT)
        # Saved: quit asks nothing.
        t.type('quit\r')
        rc, rest = t.finish()
        if rc != 0 or 'quit anyway' in rest:
            raise Failure('quit after save: status %d, %r' % (rc, rest))
        check_step({'args': ['ls', 'p.kvdb'], 'out': '1    model object  persistent  "Support"  "steel, 2 mm"\n'
                                                      '2    domain        persistent  (2 nodes)\n'
                                                      '2.1  model object  persistent  "Fixtures"\n'
                                                      '2.2  model object  persistent  "Bolt"\n'
                                                      '3    model object  persistent  "Nut"\n'
                                                      '4    model object  persistent  "Nut"\n'
                                                      '5    model object  persistent  "NuX"\n'}, cwd)
        with open(os.path.join(cwd, '.kvmodel_history'), 'rb') as f:
            history = f.read()
        # The line Ctrl-C dropped is not in it (blanks are written \040).
        if b'rm\\0401' in history or b'rename\\0401\\040Support' not in history:
            raise Failure('the history file holds %r' % history)
        if os.stat(os.path.join(cwd, '.kvmodel_history')).st_mode & 0o077:
            raise Failure('the history file can be read by others')

        # A new session recalls the last one's lines; quit with unsaved
        # changes asks, and yes leaves them unsaved.
        t = Terminal(['shell', 'p.kvdb'], cwd, env)
        t.until(PROMPT)
        t.type('\x1b[A' * 4 + '\r')  # before quit, save and ls 1: the rename
        t.until('renamed 2.2 "Bolt" -> "Bolt"')
        t.until(PROMPT)
        t.type('quit\r')
        t.until('quit anyway? (y/n) ')
        t.type('y\r')
        rc, rest = t.finish()
        if rc != 0 or 'changes to p.kvdb were not saved' not in rest:
            raise Failure('quit, yes: status %d, %r' % (rc, rest))

        # Ctrl-C while nothing is typed, then Ctrl-D with nothing changed: no question.
        t = Terminal(['shell', 'p.kvdb'], cwd, env)
        t.until(PROMPT)
        t.type('\x03')
        t.until('^C')
        t.until(PROMPT)
        t.type('\x04')
        rc, rest = t.finish()
        if rc != 0 or 'quit anyway' in rest:
            raise Failure('Ctrl-D unchanged: status %d, %r' % (rc, rest))


def group_shell_prompt_only():
    """Standard input a terminal, output not: a plain prompt, and Ctrl-C drops
    the line typed so far and keeps the session."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        for step in SETUP:
            check_step(step, cwd)
        out_path = os.path.join(cwd, 'out.txt')
        write_bytes(cwd, 'out.txt', b'')
        t = Terminal(['shell', 'p.kvdb'], cwd, dict(os.environ, HOME=cwd), stdout_path=out_path)

        def output_until(text):
            while True:
                with open(out_path) as f:
                    got = f.read()
                if text in got:
                    return got
                ready, _, _ = select.select([t.fd], [], [], 0.05)  # the terminal's echo, if any
                if ready:
                    try:
                        os.read(t.fd, 65536)
                    except OSError:
                        raise Failure('kvmodel ended; it wrote:\n' + got)

        output_until(PROMPT)
        t.type('rename 1 Dropped')
        t.until('Dropped')  # the terminal's echo: the line is typed
        t.type('\x03')
        t.until('^C')
        t.type('ls 1\rquit\r')
        rc, _ = t.finish()
        got = output_until('kvmodel> ')
        if rc != 0 or got != ('kvmodel shell on p.kvdb; help lists the commands\nkvmodel> '
                              '1  model object  persistent  "Bracket"  "steel, 2 mm"\nkvmodel> '):
            raise Failure('Ctrl-C with a plain prompt: status %d, %r' % (rc, got))


def group_shell_bail():
    """--bail ends a piped session at its first failing command, with that
    command's status; without it the session goes on."""
    script = 'rename 1 First\nrename 9 Nothing\nrename 1 Second\nsave\n'
    run_table(SETUP + [
        {'args': ['shell', 'p.kvdb', '--bail'], 'stdin': script, 'rc': 1, 'same': ['p.kvdb'],
         'out': 'renamed 1 "Bracket" -> "First"\n',
         'err': 'kvmodel: shell: line 2: rename: no node with key 9 in p.kvdb\n'
                'kvmodel: shell: stopped at line 2 (--bail)\n'
                'kvmodel: shell: changes to p.kvdb were not saved\n'},
        {'args': ['shell', 'p.kvdb', '--bail'], 'stdin': 'rename 1\nsave\n', 'rc': 2, 'same': ['p.kvdb'],
         'err': 'kvmodel: shell: line 1: rename: NAME is required (see help rename)\n'
                'kvmodel: shell: stopped at line 1 (--bail)\n'},
        {'args': ['shell', 'p.kvdb'], 'stdin': script, 'rc': 1,
         'out': 'renamed 1 "Bracket" -> "First"\nrenamed 1 "First" -> "Second"\nsaved p.kvdb\n',
         'err': 'kvmodel: shell: line 2: rename: no node with key 9 in p.kvdb\n'},
        {'args': ['shell', 'p.kvdb', '--bail'], 'stdin': 'ls 1\nfind Second\n',
         'out': '1  model object  persistent  "Second"  "steel, 2 mm"\n1  model object  persistent  "Second"  '
                '"steel, 2 mm"\n'},
    ])


def group_install():
    """cmake --install puts the manual page, the bash completion and the guide
    where they belong, and they work."""
    build = os.environ.get('KV_BUILD_DIR')
    if not build:
        raise Failure('KV_BUILD_DIR (the build folder) is not set')
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as prefix:
        p = subprocess.run(['cmake', '--install', build, '--prefix', prefix], capture_output=True, text=True,
                           timeout=600)
        if p.returncode != 0:
            raise Failure('cmake --install: %s%s' % (p.stdout, p.stderr))
        man = os.path.join(prefix, 'share', 'man', 'man1', 'kvmodel.1')
        with open(man) as f:
            page = f.read()
        for want in ('.TH KVMODEL "1"', '.SH NAME', 'kvmodel \\- look into and change KestrelModel database files',
                     'dump', 'diff', '\\-\\-by\\-id', 'shell'):
            if want not in page:
                raise Failure('the manual page lacks %r' % want)
        doc = os.path.join(prefix, 'share', 'doc', 'KestrelModel', 'kvmodel.md')
        here = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'docs', 'kvmodel.md')
        if read_bytes(prefix, doc) != read_bytes(prefix, here):
            raise Failure('the installed guide is not docs/kvmodel.md')
        completion = os.path.join(prefix, 'share', 'bash-completion', 'completions', 'kvmodel')
        kvmodel = os.path.join(prefix, 'bin', 'kvmodel')
        for words, want in ((['kvmodel', 'd'], ['demo', 'describe', 'diff', 'dump']),
                            (['kvmodel', 'help', 'l'], ['load', 'ls']),
                            (['kvmodel', 'diff', 'a.kvdb', '--b'], ['--by-id']),
                            (['kvmodel', 'dump', 'x', '-'], ['--help', '--output', '--quiet', '-h', '-o']),
                            (['kvmodel', 'ls', 'comp'], ['completion-me.kvdb'])):
            script = ('source %s; COMP_WORDS=(%s); COMP_CWORD=%d; _kvmodel; printf "%%s\\n" "${COMPREPLY[@]}"'
                      % (completion, ' '.join("'%s'" % w for w in [kvmodel] + words[1:]), len(words) - 1))
            with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
                write_bytes(cwd, 'completion-me.kvdb', b'')
                p = subprocess.run(['bash', '-c', script], cwd=cwd, capture_output=True, text=True, timeout=600)
            got = sorted(set(p.stdout.split()))
            if p.returncode != 0 or got != sorted(want):
                raise Failure('completion of %r: %r (%s), expected %r' % (words, got, p.stderr, want))
def lock_and_hold(lock_path, then=None):
    """A child process that takes the OS lock kvmodel takes (flock on the
    lock file), runs `then` in the child, says so on its stdout and waits to
    be killed."""
    code = ('import fcntl, os, sys, time\n'
            'f = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o666)\n'
            'fcntl.flock(f, fcntl.LOCK_EX)\n' + (then or '') +
            'print("held", flush=True)\n'
            'time.sleep(600)\n')
    p = subprocess.Popen([sys.executable, '-c', code, lock_path], stdout=subprocess.PIPE, text=True)
    if p.stdout.readline() != 'held\n':
        raise Failure('the helper did not take the lock')
    return p


def group_locking():
    """Writers one at a time under the file's lock; a killed writer leaves the old file whole."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        db = os.path.join(cwd, 'parts.kvdb')
        check_step({'args': ['new', 'parts.kvdb']}, cwd)
        for bad in ('-1', 'soon', '1e9'):
            check_step({'args': ['add', '--wait', bad, 'parts.kvdb', 'x'], 'rc': 2, 'same': ['parts.kvdb'],
                        'err': "kvmodel: add: --wait: '%s' is no number of seconds from 0 to 86400 "
                               "(see kvmodel add --help)\n" % bad}, cwd)

        # 8 processes x 100 adds at once: every add succeeds and none is lost.
        workers = 8
        script = ('import subprocess, sys\n'
                  'bad = 0\n'
                  'for i in range(100):\n'
                  '    p = subprocess.run([sys.argv[1], "add", "--wait", "300", sys.argv[2], "w%s-%d" % (sys.argv[3], i)],'
                  ' capture_output=True, text=True)\n'
                  '    if p.returncode != 0 or not p.stdout.startswith("added ") or p.stderr:\n'
                  '        print(p.returncode, p.stdout, p.stderr); bad += 1\n'
                  'sys.exit(1 if bad else 0)\n')
        procs = [subprocess.Popen([sys.executable, '-c', script, KVMODEL, db, str(w)], stdout=subprocess.PIPE,
                                  text=True) for w in range(workers)]
        for p in procs:
            out, _ = p.communicate(timeout=900)
            if p.returncode != 0:
                raise Failure('a parallel add failed: ' + out)
        rc, out, err = run(['check', db])
        if rc != 0 or 'sound (file version 1.2, 800 nodes: 800 model objects' not in out:
            raise Failure('after 8 x 100 parallel adds: %d %r %r' % (rc, out, err))
        names = set(re.findall(r'"(w\d-\d+)"', run(['ls', db])[1]))
        if len(names) != 800:
            raise Failure('after 8 x 100 parallel adds %d distinct names' % len(names))
        if sorted(os.listdir(cwd)) != ['parts.kvdb', 'parts.kvdb.lock']:
            raise Failure('left beside the file: %r' % os.listdir(cwd))

        # Another process holds the lock: a writer waits --wait seconds, then
        # fails saying so; the file is as it was.
        before = digest(db)
        holder = lock_and_hold(db + '.lock')
        try:
            check_step({'args': ['add', '--wait', '0.2', 'parts.kvdb', 'late'], 'rc': 1,
                        'err': 'kvmodel: add: parts.kvdb is being changed by another process\n', 'same': ['parts.kvdb']},
                       cwd)
            check_step({'args': ['rename', 'parts.kvdb', '1', 'x', '--wait', '0'], 'rc': 1,
                        'err': 'kvmodel: rename: parts.kvdb is being changed by another process\n'}, cwd)
            # Readers need no lock.
            check_step({'args': ['find', 'parts.kvdb', 'w0-0'], 'out_re': r'\d+ +model object .*\n'}, cwd)
        finally:
            holder.kill()  # SIGKILL
            holder.wait()
        # The lock died with its holder: the next writer goes on at once.
        check_step({'args': ['add', '--wait', '0', 'parts.kvdb', 'after the kill'], 'out': 'added 801 "after the kill"\n'},
                   cwd)

        # A writer killed while it holds the lock and writes its new file: the
        # old file stays whole, check names what it left, and the next writer
        # goes on at once and removes it.
        before = digest(db)
        half = db + '.tmp.00000000deadbeef'
        holder = lock_and_hold(db + '.lock', then=(
            'open(%r, "wb").write(open(%r, "rb").read()[:100])\n' % (half, db)))
        holder.kill()
        holder.wait()
        if digest(db) != before:
            raise Failure('the file changed under a killed writer')
        check_step({'args': ['check', 'parts.kvdb'],
                    'out_re': r'parts\.kvdb: sound .*\n  left over: .*parts\.kvdb\.tmp\.00000000deadbeef \(100 bytes\), '
                              r'the new file of a save that was interrupted; the next change removes it\n'}, cwd)
        check_step({'args': ['add', '--wait', '0', 'parts.kvdb', 'next'], 'out': 'added 802 "next"\n'}, cwd)
        if os.path.exists(half):
            raise Failure('the next writer left the stale new file')

        # kvmodel itself killed in the middle of saving a large file: the old
        # file stays whole, the next writer goes on at once.
        big = os.path.join(cwd, 'big.kvdb')
        shell = ''.join('add n%d\n' % i for i in range(20000)) + 'save\n'
        check_step({'args': ['new', 'big.kvdb']}, cwd)
        check_step({'args': ['shell', 'big.kvdb'], 'stdin': shell, 'out_re': '.*saved big.kvdb\n'}, cwd)
        for delay in (0.05, 0.15, 0.3):
            p = subprocess.Popen([KVMODEL, 'rename', big, '1', 'renamed'], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            try:
                p.wait(timeout=delay)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            # Killed before its rename, the old file is there; after it, the new one: whole either way.
            rc, out, err = run(['check', big])
            if rc != 0:
                raise Failure('after a kill -9 of a writer the file is not sound: %r' % err)
            check_step({'args': ['rename', '--wait', '0', 'big.kvdb', '2', 'next'], 'out_re': r'renamed 2 .*\n'}, cwd)
            leftovers = [f for f in os.listdir(cwd) if '.tmp.' in f]
            if leftovers:
                raise Failure('left after the next writer: %r' % leftovers)

        # `new` is exclusive: of several at once exactly one makes the file.
        for trial in range(5):
            name = os.path.join(cwd, 'race%d.kvdb' % trial)
            ps = [subprocess.Popen([KVMODEL, 'new', name], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                  for _ in range(4)]
            results = [(p.wait(timeout=60), p.stderr.read()) for p in ps]
            made = [r for r in results if r[0] == 0]
            if len(made) != 1 or any(not re.fullmatch(r'kvmodel: new: \S+ exists already\n', e)
                                     for rc, e in results if rc != 0):
                raise Failure('new raced: %r' % results)


def as_nobody():
    os.setgid(65534)
    os.setuid(65534)


def reachable_by_others(path):
    """Whether a user other than the owner may run `path`: every folder on
    the way searchable by others, the file executable by them."""
    path = os.path.realpath(path)
    if not os.stat(path).st_mode & 0o001:
        return False
    folder = os.path.dirname(path)
    while True:
        if not os.stat(folder).st_mode & 0o001:
            return False
        parent = os.path.dirname(folder)
        if parent == folder:
            return True
        folder = parent


_NOBODY_COPY = None


def kvmodel_for_nobody():
    """The command and environment another user runs it with. A build inside
    a private folder (a fresh clone under mktemp -d, say) is copied, with the
    build's shared libraries it loads, into a folder anyone may enter."""
    global _NOBODY_COPY
    if reachable_by_others(KVMODEL):
        return KVMODEL, None
    if _NOBODY_COPY is None:
        build = os.path.realpath(os.environ.get('KV_BUILD_DIR') or os.path.dirname(os.path.dirname(KVMODEL)))
        folder = tempfile.mkdtemp(prefix='kvmodel-nobody-')
        os.chmod(folder, 0o755)
        shutil.copy(KVMODEL, os.path.join(folder, 'kvmodel'))
        ldd = subprocess.run(['ldd', KVMODEL], capture_output=True, text=True, timeout=60).stdout
        for m in re.finditer(r'^\s*(\S+) => (\S+)', ldd, re.M):
            if os.path.realpath(m.group(2)).startswith(build + os.sep):
                shutil.copy(m.group(2), os.path.join(folder, m.group(1)))
        for name in os.listdir(folder):
            os.chmod(os.path.join(folder, name), 0o755)
        atexit.register(shutil.rmtree, folder, True)
        env = dict(os.environ, LD_LIBRARY_PATH=folder)
        _NOBODY_COPY = (os.path.join(folder, 'kvmodel'), env)
    return _NOBODY_COPY


def run_as_nobody(args, cwd=None):
    command, env = kvmodel_for_nobody()
    p = subprocess.run([command] + args, cwd=cwd, capture_output=True, text=True, timeout=600, preexec_fn=as_nobody,
                       env=env)
    return p.returncode, p.stdout, p.stderr


def group_file_rights():
    """A save keeps the file's mode and owner; read-only files and folders are refused; bad files at once."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        os.chmod(cwd, 0o755)
        db = os.path.join(cwd, 'p.kvdb')
        check_step({'args': ['new', 'p.kvdb']}, cwd)
        for mode in (0o600, 0o640, 0o604):
            os.chmod(db, mode)
            check_step({'args': ['add', 'p.kvdb', 'x']}, cwd)
            if os.stat(db).st_mode & 0o7777 != mode:
                raise Failure('a save made a %o file %o' % (mode, os.stat(db).st_mode & 0o7777))
        os.chown(db, 65534, 65534)
        check_step({'args': ['add', 'p.kvdb', 'by root']}, cwd)
        if (os.stat(db).st_uid, os.stat(db).st_gid) != (65534, 65534):
            raise Failure('a save by root took the file from its owner')

        # A file made read-only is refused, also to root, and left as it was.
        os.chmod(db, 0o444)
        check_step({'args': ['add', 'p.kvdb', 'refused'], 'rc': 1, 'same': ['p.kvdb'],
                    'err_re': r'kvmodel: add: could not write p\.kvdb: cannot replace p\.kvdb, the old contents are '
                              r'kept: the file is read-only\n'}, cwd)
        os.chmod(db, 0o644)
        os.chown(db, 0, 0)

        # A file the user may not read is a permission problem, named whole.
        os.chmod(db, 0o600)
        rc, out, err = run_as_nobody(['ls', db])
        if rc != 1 or err != 'kvmodel: ls: cannot read %s: permission denied\n' % db:
            raise Failure('ls of an unreadable file: %d %r' % (rc, err))
        os.chmod(db, 0o644)

        # A folder the user may write and enter but not list: lock and replace work.
        drop = os.path.join(cwd, 'drop')
        os.mkdir(drop)
        os.chown(drop, 65534, 65534)
        os.chmod(drop, 0o333)
        inside = os.path.join(drop, 'd.kvdb')
        for args in (['new', inside], ['add', inside, 'one'], ['add', inside, 'two'], ['check', inside]):
            rc, out, err = run_as_nobody(args)
            if rc != 0 or err:
                raise Failure('%s in a folder that cannot be listed: %d %r' % (args, rc, err))

        # A read-only folder: the change fails cleanly, the file and folder stay as they were.
        ro = os.path.join(cwd, 'ro')
        os.mkdir(ro)
        check_step({'args': ['new', 'ro/r.kvdb']}, cwd)
        os.chown(os.path.join(ro, 'r.kvdb'), 65534, 65534)
        os.chmod(ro, 0o555)
        before = digest(os.path.join(ro, 'r.kvdb'))
        rc, out, err = run_as_nobody(['add', os.path.join(ro, 'r.kvdb'), 'no'])
        if rc != 1 or out or not re.fullmatch(r'kvmodel: add: could not write \S+r\.kvdb: cannot replace \S+r\.kvdb, the '
                                              r'old contents are kept: cannot create \S+: Permission denied\n', err):
            raise Failure('add in a read-only folder: %d %r %r' % (rc, out, err))
        rc, out, err = run_as_nobody(['ls', os.path.join(ro, 'r.kvdb')])
        if rc != 0:
            raise Failure('a read-only folder cannot be read from: %r' % err)
        os.chmod(ro, 0o755)
        if digest(os.path.join(ro, 'r.kvdb')) != before or sorted(os.listdir(ro)) != ['r.kvdb', 'r.kvdb.lock']:
            raise Failure('a read-only folder changed: %r' % os.listdir(ro))

        # Anything but a regular file is refused before it is opened: a named
        # pipe would otherwise hang the command.
        os.mkfifo(os.path.join(cwd, 'pipe.kvdb'))
        for sub in (['ls'], ['check'], ['add', '--wait', '0'], ['shell']):
            args = sub + ['pipe.kvdb'] + (['x'] if sub[0] == 'add' else [])
            p = subprocess.run([KVMODEL] + args, cwd=cwd, capture_output=True, text=True, timeout=30, input='')
            if p.returncode != 1 or p.stderr != 'kvmodel: %s: cannot open pipe.kvdb: it is not a regular file\n' % sub[0]:
                raise Failure('%s on a named pipe: %d %r' % (args, p.returncode, p.stderr))

        # Huge files are judged by their two ends, not read into memory.
        with open(os.path.join(cwd, 'huge.kvdb'), 'wb') as f:
            f.truncate(1 << 40)  # a sparse terabyte
        check_step({'args': ['check', 'huge.kvdb'], 'rc': 1,
                    'err': 'kvmodel: check: huge.kvdb is not a sound database file: byte 0: no object file: the magic '
                           'number is wrong\n'}, cwd)
        with open(db, 'rb') as f:
            header = f.read(12)
        with open(os.path.join(cwd, 'big.kvdb'), 'wb') as f:
            f.write(header)
            f.truncate(4 << 30)
        check_step({'args': ['check', 'big.kvdb'], 'rc': 1,
                    'err_re': r'kvmodel: check: big\.kvdb is not a sound database file: byte 4294967264: trailer '
                              r'checksum mismatch.*\n'}, cwd)


def group_names_escaped():
    """Characters that would make a terminal show a name other than it is are escaped."""
    run_table([
        {'args': ['new', 'n.kvdb']},
        {'args': ['add', 'n.kvdb', 'a\u0085b\u009bc'], 'out': 'added 1 "a\\u0085b\\u009bc"\n'},
        {'args': ['add', 'n.kvdb', 'txt.\u202eexe\u202c'], 'out': 'added 2 "txt.\\u202eexe\\u202c"\n'},
        {'args': ['add', 'n.kvdb', 'one\u2028two\u2029three'], 'out': 'added 3 "one\\u2028two\\u2029three"\n'},
        {'args': ['add', 'n.kvdb', '\u2066isolated\u2069 \u200emark\u200f \u061c'],
         'out': 'added 4 "\\u2066isolated\\u2069 \\u200emark\\u200f \\u061c"\n'},
        {'args': ['add', 'n.kvdb', 'kept: \u00e9\u00a0\u2030\u2014'], 'out': 'added 5 "kept: \u00e9\u00a0\u2030\u2014"\n'},
        {'args': ['find', 'n.kvdb', 'txt.\u202eexe\u202c'],
         'out': '2  model object  persistent  "txt.\\u202eexe\\u202c"\n'},
    ])


def group_shell_replaced():
    """A shell session whose file another process saved meanwhile refuses to overwrite it and offers a way out."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-test-') as cwd:
        check_step({'args': ['new', 's.kvdb']}, cwd)
        p = subprocess.Popen([KVMODEL, 'shell', 's.kvdb'], cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        p.stdin.write('add mine\n')
        p.stdin.flush()
        if p.stdout.readline() != 'added 1 "mine"\n':
            raise Failure('the shell did not add')
        check_step({'args': ['add', 's.kvdb', 'theirs'], 'out': 'added 1 "theirs"\n'}, cwd)
        theirs = digest(os.path.join(cwd, 's.kvdb'))
        out, err = p.communicate('save\nsave mine.kvdb\nsave\nsave --force\n', timeout=60)
        expected_err = ('kvmodel: shell: line 2: save: s.kvdb was replaced by another process since it was read; '
                        'nothing was written\n'
                        'kvmodel: shell: line 2: save: the changes are kept here: save FILE writes them to a new file, '
                        'save --force overwrites the other process\'s file\n')
        if p.returncode != 1 or out != ('saved a copy to mine.kvdb (s.kvdb is as it was)\nsaved s.kvdb\n') or \
                err != expected_err + expected_err.replace('line 2', 'line 4'):
            raise Failure('shell save over a replaced file: %d\n%s\n%s' % (p.returncode, out, err))
        check_step({'args': ['ls', 'mine.kvdb'], 'out_re': r'1 +model object +persistent +"mine".*\n'}, cwd)
        check_step({'args': ['ls', 's.kvdb'], 'out_re': r'1 +model object +persistent +"mine".*\n'}, cwd)
        if theirs == digest(os.path.join(cwd, 's.kvdb')):
            raise Failure('save --force did not write')


GROUPS = {name[len('group_'):]: f for name, f in globals().items() if name.startswith('group_')}


def main():
    global KVMODEL
    if len(sys.argv) != 3 or sys.argv[2] not in GROUPS:
        print('usage: %s KVMODEL {%s}' % (sys.argv[0], ','.join(GROUPS)), file=sys.stderr)
        return 2
    KVMODEL = os.path.abspath(sys.argv[1])
    try:
        GROUPS[sys.argv[2]]()
    except Failure as e:
        print('FAILED: %s' % e, file=sys.stderr)
        return 1
    print('passed: %s' % sys.argv[2])
    return 0


if __name__ == '__main__':
    sys.exit(main())
