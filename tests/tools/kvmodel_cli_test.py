#!/usr/bin/env python3
"""Runs the built kvmodel on tables of command lines against database files
it makes in a fresh folder, and checks the exit status, the output and the
files afterwards.

    kvmodel_cli_test.py KVMODEL GROUP

GROUP is one of the groups at the end of this file; ctest runs each as a test
of its own. Standard library only.
"""

import hashlib
import json
import os
import pty
import re
import select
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
    want = ['demo', 'new', 'add', 'rename', 'describe', 'rm', 'ls', 'find', 'import', 'check', 'jt', 'shell', 'serve',
            'push', 'pull', 'watch']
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


def run_as_nobody(args, cwd=None):
    p = subprocess.run([KVMODEL] + args, cwd=cwd, capture_output=True, text=True, timeout=600, preexec_fn=as_nobody)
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
