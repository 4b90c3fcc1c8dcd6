#!/usr/bin/env python3
"""Runs `kvmodel serve` on files it makes in a fresh folder and checks its
HTTP API: status codes, JSON, the access token, the refusals of foreign
Host and Origin headers and of cross-site posts, the texts kept exactly,
and that no request reaches a file but the model.

    kvmodel_serve_test.py KVMODEL GROUP

Standard library only.
"""

import hashlib
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.parse

KVMODEL = None


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def kv(args, cwd):
    p = subprocess.run([KVMODEL] + args, cwd=cwd, capture_output=True, text=True, timeout=120)
    if p.returncode != 0:
        raise Failure('kvmodel %s: status %d\n%s%s' % (' '.join(args), p.returncode, p.stdout, p.stderr))
    return p.stdout


def digest(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


# The model most groups serve:
#   1      "Bracket"  "steel, 2 mm"
#   2      domain
#     2.1  "Fixtures"
#     2.2  "Bolt M8"
def make_model(cwd, name='p.kvdb'):
    kv(['new', name], cwd)
    kv(['add', name, 'Bracket', '--description', 'steel, 2 mm'], cwd)
    kv(['add', name, 'Fixtures', '--domain'], cwd)
    kv(['add', name, 'Bolt M8', '--in', '2'], cwd)
    return name


class Served:
    """A running `kvmodel serve`, stopped with SIGTERM on leaving."""

    def __init__(self, cwd, args):
        self.proc = subprocess.Popen([KVMODEL, 'serve'] + args, cwd=cwd, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().strip()
        m = re.fullmatch(r'http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})', self.url)
        if not m:
            self.proc.kill()
            raise Failure('serve printed %r; stderr: %s' % (self.url, self.proc.stderr.read()))
        self.port = int(m.group(1))
        self.token = m.group(2)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure('serve did not stop on SIGTERM')
        self.stderr = self.proc.stderr.read()
        if exc[0] is None:
            check(self.proc.returncode == 0, 'serve ended with status %d' % self.proc.returncode)

    def request(self, method, path, body=None, headers=None, token='header', host=None, address='127.0.0.1'):
        """Answers (status, headers, body bytes). `token`: 'header', 'query', None or a wrong text."""
        h = {'Host': host or ('%s:%d' % ('[::1]' if address == '::1' else address, self.port))}
        if token == 'header':
            h['X-Kvmodel-Token'] = self.token
        elif token == 'query':
            path += ('&' if '?' in path else '?') + 'token=' + self.token
        elif token is not None:
            h['X-Kvmodel-Token'] = token
        data = None
        if body is not None:
            data = body if isinstance(body, bytes) else json.dumps(body).encode()
            h.setdefault('Content-Type', 'application/json')
        h.update(headers or {})
        c = http.client.HTTPConnection(address, self.port, timeout=30)
        try:
            c.request(method, path, body=data, headers=h)
            r = c.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            c.close()

    def get(self, path, **kw):
        status, headers, body = self.request('GET', path, **kw)
        check(headers.get('content-type', '').startswith('application/json'),
              'GET %s: content type %r' % (path, headers.get('content-type')))
        return status, json.loads(body)

    def post(self, path, body=None, **kw):
        status, headers, data = self.request('POST', path, body=body if body is not None else {}, **kw)
        return status, json.loads(data) if data else None

    def ok(self, path, **kw):
        status, j = self.get(path, **kw)
        check(status == 200, 'GET %s: status %d %s' % (path, status, j))
        return j

    def change(self, what, body=None):
        status, j = self.post('/api/' + what, body)
        check(status == 200, 'POST %s %s: status %d %s' % (what, body, status, j))
        return j


def q(**params):
    return urllib.parse.urlencode(params)


def group_token():
    """No token, a wrong one, one of another length, the token in the query: only the right one passes."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-serve-') as cwd:
        with Served(cwd, [make_model(cwd)]) as s:
            wrong = ('0' if s.token[0] != '0' else '1') + s.token[1:]
            cases = [
                ('GET', '/', None, 403), ('GET', '/', 'query', 200), ('GET', '/app.js', 'query', 200),
                ('GET', '/api/info', None, 403), ('GET', '/api/info', wrong, 403), ('GET', '/api/info', s.token[:-1], 403),
                ('GET', '/api/info', s.token + '0', 403), ('GET', '/api/info', '', 403),
                ('GET', '/api/info', 'header', 200), ('GET', '/api/info', 'query', 200),
                ('GET', '/no/such/page', None, 403), ('GET', '/no/such/page', 'header', 404),
            ]
            for method, path, token, want in cases:
                status, headers, body = s.request(method, path, token=token)
                check(status == want, '%s %s with token %r: %d, expected %d' % (method, path, token, status, want))
                if status == 403:
                    check(b'token' in body, '403 without a reason: %r' % body)
            # The page takes the token from the server, in its meta element.
            status, headers, body = s.request('GET', '/', token='query')
            check(('content="%s"' % s.token).encode() in body, 'the page does not carry the token')
            check(headers['content-type'].startswith('text/html'), 'the page is no HTML')
            check("script-src 'self'" in headers.get('content-security-policy', ''), 'no content security policy')
            check(headers.get('referrer-policy') == 'no-referrer', 'the token could leak in a Referer')
            # Two sessions get different tokens.
            with Served(cwd, ['p.kvdb', '--diff', make_model(cwd, 'q.kvdb')]) as t:
                check(t.token != s.token, 'two sessions share a token')


def group_refusals():
    """Foreign Host and Origin headers and cross-site posts are refused; the page's own requests pass."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-serve-') as cwd:
        with Served(cwd, [make_model(cwd), '--edit']) as s:
            p = s.port
            own = 'http://127.0.0.1:%d' % p
            gets = [
                ({'host': 'evil.example:%d' % p}, 403), ({'host': 'evil.example'}, 403),
                ({'host': '127.0.0.1'}, 403), ({'host': '127.0.0.1:%d' % (p + 1)}, 403),
                ({'host': '127.0.0.1.evil.example:%d' % p}, 403),
                ({'host': 'localhost:%d' % p}, 200), ({'host': '[::1]:%d' % p}, 200), ({}, 200),
                ({'headers': {'Origin': 'http://evil.example'}}, 403),
                ({'headers': {'Origin': 'null'}}, 403),
                ({'headers': {'Origin': 'http://127.0.0.1:%d' % (p + 1)}}, 403),
                ({'headers': {'Origin': 'https://127.0.0.1:%d' % p}}, 403),
                ({'headers': {'Origin': own}}, 200),
            ]
            for kw, want in gets:
                status, _, body = s.request('GET', '/api/info', **kw)
                check(status == want, 'GET /api/info %s: %d, expected %d (%r)' % (kw, status, want, body))
            body = {'key': '1', 'name': 'Hacked'}
            posts = [
                # What a form or a plain fetch from another site can send.
                ({'token': 'query'}, 403),
                ({'headers': {'Content-Type': 'text/plain'}}, 403),
                ({'headers': {'Content-Type': 'application/x-www-form-urlencoded'}}, 403),
                ({'headers': {'Sec-Fetch-Site': 'cross-site'}}, 403),
                ({'headers': {'Sec-Fetch-Site': 'same-site'}}, 403),
                ({'headers': {'Origin': 'http://evil.example'}}, 403),
                ({'host': 'evil.example:%d' % p}, 403),
                ({'token': None}, 403),
            ]
            for kw, want in posts:
                status, _, data = s.request('POST', '/api/rename', body=body, **kw)
                check(status == want, 'POST rename %s: %d, expected %d (%r)' % (kw, status, want, data))
            check(s.ok('/api/node?' + q(key='1'))['name'] == 'Bracket', 'a refused post changed the model')
            check(s.ok('/api/history')['undo'] == [], 'a refused post made an undo step')
            # Methods other than GET and POST, a preflight among them.
            for method in ['PUT', 'DELETE', 'OPTIONS', 'PATCH']:
                status, _, _ = s.request(method, '/api/rename', headers={'Origin': own})
                check(status in (403, 405), '%s: %d' % (method, status))
            # The page's own post passes.
            status, _, data = s.request('POST', '/api/rename', body=body,
                                        headers={'Origin': own, 'Sec-Fetch-Site': 'same-origin'})
            check(status == 200, 'a same-origin post: %d %r' % (status, data))


def group_api():
    """The read answers: info, children a page at a time, a node, search, sizes, and their errors."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-serve-') as cwd:
        name = make_model(cwd)
        kv(['add', name, 'Bolt M10', '--in', '2'], cwd)
        with Served(cwd, [name]) as s:
            info = s.ok('/api/info')
            check(info['nodes'] == 5 and info['editable'] is False and info['modified'] is False, info)
            check(info['file'] == os.path.join(os.path.realpath(cwd), name), info)
            top = s.ok('/api/children?' + q(key=''))
            check(top['total'] == 2 and [c['key'] for c in top['children']] == ['1', '2'], top)
            check(top['children'][0] == {'key': '1', 'kind': 'model object', 'behaviour': 'persistent',
                                         'name': 'Bracket', 'description': 'steel, 2 mm'}, top)
            check(top['children'][1] == {'key': '2', 'kind': 'domain', 'behaviour': 'persistent', 'children': 3}, top)
            pages = [(0, 2, ['2.1', '2.2']), (2, 2, ['2.3']), (3, 2, []), (99, 2, []), (0, 0, [])]
            for offset, limit, keys in pages:
                page = s.ok('/api/children?' + q(key='2', offset=offset, limit=limit))
                check(page['total'] == 3 and [c['key'] for c in page['children']] == keys,
                      'children of 2 from %d, %d: %s' % (offset, limit, page))
            check(s.ok('/api/children?' + q(key='1'))['total'] == 0, 'a model object has children')
            node = s.ok('/api/node?' + q(key='2.2'))
            check(node['name'] == 'Bolt M8' and node['path'] == ['2'] and node['typeCode'] == 4, node)
            check(re.fullmatch('[0-9a-f]{32}', node['globalUniqueId']) and node['attributes'] == []
                  and node['appObjects'] == [], node)
            searches = [
                (dict(q='Bolt M8'), ['2.2']), (dict(q='Bolt'), []), (dict(q='Bolt', prefix='1'), ['2.3', '2.2']),
                (dict(q='', prefix='1'), ['2.3', '2.2', '1', '2.1']), (dict(q='bolt', prefix='1'), []),
                (dict(q='Bolt', prefix='1', limit='1'), ['2.3']), (dict(q='Nothing'), []),
            ]
            for params, keys in searches:
                found = s.ok('/api/search?' + q(**params))
                got = [r['key'] for r in found['results']]
                check(sorted(got) == sorted(keys) if not params.get('prefix') else got == keys,
                      'search %s: %s, expected %s' % (params, got, keys))
            check(s.ok('/api/search?' + q(q='Bolt', prefix='1', limit='1'))['total'] == 2, 'search total')
            sizes = s.ok('/api/sizes?' + q(key=''))
            check(sizes['domains'] == [{'key': '2', 'nodes': 3}] and sizes['otherChildren'] == 1, sizes)
            errors = [
                ('/api/node?' + q(key='9'), 404), ('/api/node?' + q(key='2.9'), 404),
                ('/api/node?' + q(key='1.'), 400), ('/api/node?' + q(key='x'), 400), ('/api/node', 400),
                ('/api/children?' + q(key='7'), 404), ('/api/children?' + q(key='0'), 400),
                ('/api/children?' + q(key='2', offset='-1'), 400), ('/api/children?' + q(key='2', limit='many'), 400),
                ('/api/sizes?' + q(key='8'), 404), ('/api/diff', 404), ('/api/nothing', 404),
            ]
            for path, want in errors:
                status, j = s.get(path)
                check(status == want and isinstance(j.get('error'), str), 'GET %s: %d %s, expected %d' % (path, status, j, want))


def check_steps(steps):
    """Each history row: its label, the number of its actions and the bytes it keeps, both counted."""
    for step in steps:
        check(set(step) == {'label', 'actions', 'bytes'} and isinstance(step['label'], str)
              and all(type(step[k]) is int and step[k] > 0 for k in ('actions', 'bytes')), 'a history row: %s' % step)


def group_edit():
    """Changes through the page's API, undo and redo, the history's labels and sizes, save; refusals without --edit."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-serve-') as cwd:
        name = make_model(cwd)
        before = digest(os.path.join(cwd, name))
        with Served(cwd, [name]) as s:
            for what, body in [('rename', {'key': '1', 'name': 'x'}), ('undo', {}), ('save', {}),
                               ('add', {'name': 'y'}), ('remove', {'key': '1'})]:
                status, j = s.post('/api/' + what, body)
                check(status == 403 and 'read-only' in j['error'], 'read-only %s: %d %s' % (what, status, j))
        check(digest(os.path.join(cwd, name)) == before, 'a read-only session changed the file')

        with Served(cwd, [name, '--edit']) as s:
            s.change('rename', {'key': '2.2', 'name': 'Bolt M10'})
            s.change('describe', {'key': '2.2', 'description': 'zinc plated'})
            made = s.change('add', {'in': '2', 'name': 'Nut M10', 'description': 'hex'})
            check(made['key'] == '2.3', made)
            check(s.change('add', {'domain': True})['key'] == '3', 'a new domain')
            s.change('remove', {'key': '1'})
            undo = s.ok('/api/history')['undo']
            labels = [h['label'] for h in undo]
            check(len(labels) == 5 and labels[0].startswith('remove') and labels[-1].startswith('rename'), labels)
            check_steps(undo)
            check(s.ok('/api/info')['modified'] is True, 'not modified after changes')
            s.change('undo')
            history = s.ok('/api/history')
            check(len(history['undo']) == 4 and len(history['redo']) == 1
                  and history['redo'][0]['label'].startswith('remove'), history)
            check_steps(history['redo'])
            check(s.ok('/api/node?' + q(key='1'))['name'] == 'Bracket', 'undo did not bring 1 back')
            s.change('redo')
            check(s.get('/api/node?' + q(key='1'))[0] == 404, 'redo did not remove 1 again')
            check(s.ok('/api/node?' + q(key='1', ifExists='1')) == {'gone': True}, 'a node gone, asked for if it exists')
            check(s.get('/api/node?' + q(key='x', ifExists='1'))[0] == 400, 'no key, asked for if it exists')
            check(len(s.ok('/api/history')['redo']) == 0, 'a redo step left')
            errors = [
                ('rename', {'key': '9', 'name': 'x'}, 404), ('rename', {'key': 'x', 'name': 'x'}, 400),
                ('rename', {'key': '2.2'}, 400), ('rename', {'key': '2.2', 'name': 5}, 400),
                ('rename', {'key': 2, 'name': 'x'}, 400), ('rename', [], 400), ('describe', {'key': '2'}, 400),
                ('add', {'in': '9', 'name': 'x'}, 404), ('remove', {}, 400), ('frobnicate', {}, 404),
            ]
            for what, body, want in errors:
                status, j = s.post('/api/' + what, body)
                check(status == want and 'error' in j, 'POST %s %s: %d %s, expected %d' % (what, body, status, j, want))
            status, _, data = s.request('POST', '/api/rename', body=b'{"key": "2.2", "name":')
            check(status == 400, 'a broken JSON body: %d %r' % (status, data))
            s.change('save')
            check(s.ok('/api/info')['modified'] is False, 'modified after save')
        listing = kv(['ls', name, '--tree'], cwd)
        check('"Bolt M10"  "zinc plated"' in listing and '"Nut M10"  "hex"' in listing
              and '"Bracket"' not in listing, listing)

        # Changes not saved are dropped when the server stops, and it says so.
        with Served(cwd, [name, '--edit']) as s:
            s.change('rename', {'key': '2.2', 'name': 'Dropped'})
        check('not saved' in s.stderr, s.stderr)
        check('Dropped' not in kv(['ls', name], cwd), 'an unsaved change reached the file')


# Names that a page showing them as markup would run, or that would steer
# the reader's eye: each must come back exactly as stored.
ESCAPING = [
    '<script>alert(1)</script>',
    '<img src=x onerror=alert(1)>',
    '"double" \'single\' `back`',
    '&amp; &lt; &#60;',
    'tab\there\nline\r\n',
    '\x1b[31mred\x1b[0m',
    '\x00nul\x7fdel\x85nel',
    '\u202eevil\u202c txt',
    '\u2066isolate\u2069 \u200fmark\u200e',
    '</title></textarea><!--',
    'Écrou à créneaux 日本 🙂',
]


def group_escaping():
    """Names and descriptions holding markup, quotes, control and bidirectional characters come back exactly, as JSON."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-serve-') as cwd:
        name = make_model(cwd)
        with Served(cwd, [name, '--edit']) as s:
            for text in ESCAPING:
                s.change('rename', {'key': '1', 'name': text})
                s.change('describe', {'key': '1', 'description': text})
                node = s.ok('/api/node?' + q(key='1'))
                check(node['name'] == text and node['description'] == text,
                      'stored %r, got %r / %r' % (text, node['name'], node['description']))
                check(s.ok('/api/children?' + q(key=''))['children'][0]['name'] == text, 'children of %r' % text)
                found = s.ok('/api/search?' + q(q=text))
                check([r['key'] for r in found['results']] == ['1'], 'exact search for %r: %s' % (text, found))
                # The answer is JSON the browser never sniffs as a page.
                status, headers, body = s.request('GET', '/api/node?' + q(key='1'))
                check(headers.get('x-content-type-options') == 'nosniff', 'no nosniff')
                check(b'<script>' not in body or b'"<script>' in body, 'markup outside a JSON string')
            # The page itself never carries model texts.
            status, _, page = s.request('GET', '/', token='query')
            check(b'onerror' not in page and b'alert' not in page, 'the page holds a model text')


def group_files():
    """No request reads or writes a file but the model: paths that climb out, the diff file left as it was."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-serve-') as cwd:
        name = make_model(cwd)
        other = 'other.kvdb'
        shutil.copy(os.path.join(cwd, name), os.path.join(cwd, other))
        kv(['rename', other, '2.2', 'Bolt M12'], cwd)
        kv(['add', other, 'Washer'], cwd)
        kv(['rm', other, '1'], cwd)
        with open(os.path.join(cwd, 'secret.txt'), 'w') as f:
            f.write('TOPSECRET-CONTENT')
        other_digest = digest(os.path.join(cwd, other))
        with Served(cwd, [name, '--edit', '--diff', other]) as s:
            for path in ['/secret.txt', '/../secret.txt', '/%2e%2e/secret.txt', '/app.js/../secret.txt',
                         '/api/../secret.txt', '//etc/passwd', '/api/node?key=../secret.txt',
                         '/api/children?key=/etc/passwd', '/' + os.path.join(cwd, 'secret.txt'),
                         '/' + name, '/' + other]:
                status, _, body = s.request('GET', path)
                check(status in (400, 404) and b'TOPSECRET' not in body and b'root:' not in body,
                      'GET %s: %d %r' % (path, status, body[:80]))
            d = s.ok('/api/diff')
            check(d['counts'] == {'added': 1, 'removed': 1, 'changed': 1} and d['equal'] is False, d)
            check([n['key'] for n in d['removed']] == ['1'] and [n['key'] for n in d['added']] == ['3'], d)
            fields = {f['field']: (f['before'], f['after']) for f in d['changed'][0]['fields']}
            check(d['changed'][0]['key'] == '2.2' and fields['name'] == ('Bolt M8', 'Bolt M12'), d['changed'])
            for body in [{'path': 'secret.txt'}, {'file': os.path.join(cwd, 'x.kvdb')}]:
                s.change('save', body)  # a path in the body is no part of a save
            s.change('rename', {'key': '2.2', 'name': 'Bolt M12'})
            check(s.ok('/api/diff')['counts']['changed'] == 0, 'the diff does not follow the model')
            s.change('save')
        check(digest(os.path.join(cwd, other)) == other_digest, 'the diff file changed')
        # The write locks of the files (FILE.lock) are kept beside them.
        left = sorted(f for f in os.listdir(cwd) if not f.endswith('.kvdb.lock'))
        check(left == sorted([name, other, 'secret.txt']), os.listdir(cwd))


def group_usage():
    """Command-line errors: a missing file, the same file twice, a port in use."""
    with tempfile.TemporaryDirectory(prefix='kvmodel-serve-') as cwd:
        name = make_model(cwd)
        cases = [
            (['serve', 'missing.kvdb'], 1, 'kvmodel: serve: missing.kvdb: '),
            (['serve', name, '--diff', name], 1, 'kvmodel: serve: '),
            (['serve', name, '--port', '70000'], 2, 'kvmodel: serve: '),
            (['serve'], 2, 'kvmodel: serve: '),
        ]
        for args, want, err in cases:
            p = subprocess.run([KVMODEL] + args, cwd=cwd, capture_output=True, text=True, timeout=60)
            check(p.returncode == want and p.stderr.startswith(err) and p.stdout == '',
                  '%s: %d %r %r' % (args, p.returncode, p.stdout, p.stderr))
        with Served(cwd, [name]) as s:
            p = subprocess.run([KVMODEL, 'serve', name, '--port', str(s.port)], cwd=cwd, capture_output=True,
                               text=True, timeout=60)
            check(p.returncode == 1 and 'port %d' % s.port in p.stderr, 'a port in use: %d %r' % (p.returncode, p.stderr))
            # Both loopback addresses answer.
            check(s.request('GET', '/api/info', address='::1')[0] == 200, '::1 does not answer')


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
    return 0


if __name__ == '__main__':
    sys.exit(main())
