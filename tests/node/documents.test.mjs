// `velin server` serving documents, against a real LSP client library: publication of findings,
// formatting, the unstable-output offer and the configuration watch. The server runs
// velin-test-rules, whose scripted rules make findings and unstable output on marker text
// (tests/test_rules/test_rules_main.cpp): `fmt=me` (a Format rewrite), `# STEP` (a Lint finding),
// `# unstable` (output that never settles).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

const require = createRequire(import.meta.url);
const { createMessageConnection, StreamMessageReader, StreamMessageWriter } = require('vscode-languageserver-protocol/node');

const testRules = process.env.VELIN_TEST_RULES_BINARY;
assert.ok(testRules, 'VELIN_TEST_RULES_BINARY names the velin-test-rules binary');

// Every server started, so that a failed test leaves none running.
const children = [];
after(() => { for (const child of children) child.kill(); });

// Starts the server and connects a client that records what the server sends on its own.
function start(binary = testRules) {
  const child = spawn(binary, ['server'], { stdio: ['pipe', 'pipe', 'pipe'] });
  children.push(child);
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => { stderr += text; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stderr })));
  const connection = createMessageConnection(new StreamMessageReader(child.stdout), new StreamMessageWriter(child.stdin));
  connection.onError(() => {});
  const session = { child, connection, exited, stderr: () => stderr, published: [], shown: [], offers: [], opened: [] };
  session.offerAnswer = null;
  connection.onNotification('textDocument/publishDiagnostics', (params) => session.published.push(params));
  connection.onNotification('window/showMessage', (params) => session.shown.push(params));
  connection.onRequest('window/showMessageRequest', (params) => {
    session.offers.push(params);
    return session.offerAnswer;
  });
  connection.onRequest('window/showDocument', (params) => {
    session.opened.push(params);
    return { success: true };
  });
  connection.onRequest('client/registerCapability', () => null);
  connection.listen();
  return session;
}

async function initialize(session, capabilities = {}) {
  await session.connection.sendRequest('initialize', { processId: process.pid, rootUri: null, capabilities });
  await session.connection.sendNotification('initialized', {});
}

// Waits until the server has handled everything sent so far: it answers requests in order.
async function settle(session) {
  await assert.rejects(session.connection.sendRequest('workspace/symbol', { query: '' }));
}

async function shutDown(session) {
  assert.equal(await session.connection.sendRequest('shutdown'), null);
  await session.connection.sendNotification('exit');
  const { code, signal, stderr } = await session.exited;
  assert.equal(signal, null);
  assert.equal(code, 0);
  return stderr;
}

function open(session, uri, text, version = 1, languageId = 'python') {
  return session.connection.sendNotification('textDocument/didOpen', { textDocument: { uri, languageId, version, text } });
}

function change(session, uri, version, text) {
  return session.connection.sendNotification('textDocument/didChange', {
    textDocument: { uri, version },
    contentChanges: text === undefined ? [] : [{ text }],
  });
}

function format(session, uri) {
  return session.connection.sendRequest('textDocument/formatting', { textDocument: { uri }, options: { tabSize: 4, insertSpaces: true } });
}

async function lastPublication(session, uri) {
  await settle(session);
  const mine = session.published.filter((p) => p.uri === uri);
  assert.ok(mine.length > 0, `a publication for ${uri}`);
  return mine[mine.length - 1];
}

// What `velin-test-rules check` reports for `text`, one record per finding.
function checked(text) {
  const run = spawnSync(testRules, ['check', '--output-format', 'json', '-'], { input: text, encoding: 'utf8' });
  return run.stdout.split('\n').filter((line) => line.startsWith('{')).map((line) => JSON.parse(line))
    .filter((record) => record.kind === 'diagnostic');
}

function workspace() {
  return mkdtempSync(join(tmpdir(), 'velin-lsp-'));
}

test('findings are published with the version, severity by kind and the check messages', async () => {
  const session = start();
  await initialize(session);
  const uri = 'file:///nonexistent-velin-dir/a.py';
  const text = 'fmt=me\n# STEP one\n';
  await open(session, uri, text, 7);
  const published = await lastPublication(session, uri);
  assert.equal(published.version, 7);
  const expected = checked(text).map((record) => ({
    range: {
      start: { line: record.location.row - 1, character: record.location.column - 1 },
      end: { line: record.end_location.row - 1, character: record.end_location.column - 1 },
    },
    severity: record.code === 'step-narration' ? 2 : 3,
    code: record.code,
    source: 'velin',
    message: record.message,
  }));
  assert.equal(expected.length, 2);
  assert.deepEqual(published.diagnostics, expected);

  // Another language id is linted as Python all the same; a syntax error clears the list.
  await open(session, 'untitled:other', '# STEP x\n', 1, 'plaintext');
  assert.equal((await lastPublication(session, 'untitled:other')).diagnostics.length, 1);
  await change(session, uri, 8, 'def (:\n');
  assert.deepEqual(await lastPublication(session, uri), { uri, diagnostics: [], version: 8 });
  await session.connection.sendNotification('textDocument/didClose', { textDocument: { uri } });
  assert.deepEqual(await lastPublication(session, uri), { uri, diagnostics: [] });
  assert.equal(await shutDown(session), '');
});

test('characters are counted in the negotiated encoding', async () => {
  for (const [encodings, character] of [[['utf-8'], 2], [undefined, 1]]) {
    const session = start();
    await initialize(session, encodings ? { general: { positionEncodings: encodings } } : {});
    await open(session, 'untitled:e', '\u00e9# STEP\n');
    const published = await lastPublication(session, 'untitled:e');
    const steps = published.diagnostics.filter((d) => d.code === 'step-narration');
    assert.equal(steps.length, 1);
    assert.deepEqual(steps[0].range.start, { line: 0, character }, String(encodings));
    await shutDown(session);
  }
});

test('formatting answers one whole-document edit equal to `velin format -`, or null', async () => {
  const session = start();
  await initialize(session);
  const uri = 'untitled:f';
  const text = 'fmt=me\n';
  await open(session, uri, text);
  const expected = spawnSync(testRules, ['format', '-'], { input: text, encoding: 'utf8' }).stdout;
  assert.notEqual(expected, text);
  assert.deepEqual(await format(session, uri), [{ range: { start: { line: 0, character: 0 }, end: { line: 1, character: 0 } }, newText: expected }]);
  await change(session, uri, 2, expected);
  assert.equal(await format(session, uri), null);
  assert.equal(await format(session, 'untitled:not-open'), null);
  await change(session, uri, 3, 'def (:\n');
  assert.equal(await format(session, uri), null);
  await settle(session);
  assert.deepEqual(session.shown, []);
  assert.deepEqual(session.offers, []);
  assert.equal(await shutDown(session), '');
});

test('unstable output is offered for a report once per document', async () => {
  const dir = workspace();
  try {
    const path = join(dir, 'mod.py');
    const uri = `file://${path}`;
    const text = 'x = 1  # unstable\n';

    // A client that can open links: the offer, then the form on "File a report".
    let session = start();
    session.offerAnswer = { title: 'File a report' };
    await initialize(session, { window: { showDocument: { support: true } } });
    await open(session, uri, text);
    assert.equal((await format(session, uri)).length, 1);
    await settle(session);
    assert.equal(session.offers.length, 1);
    const offer = session.offers[0];
    assert.equal(offer.type, 2);
    assert.deepEqual(offer.actions, [{ title: 'File a report' }]);
    assert.equal(offer.message,
      `velin rewrote ${path} to output a second run would change. The defect lies in velin rather than in the file. ` +
      `Reproduce it with \`velin format --select align-comments ${path}\`.`);
    // The answer to the offer reaches the server after the first round trip; the form request
    // it brings comes before the answer to the second.
    await settle(session);
    assert.equal(session.opened.length, 1);
    assert.equal(session.opened[0].external, true);
    assert.equal(session.opened[0].takeFocus, true);
    assert.match(session.opened[0].uri, /^https?:\/\/.*unstable-output/);
    // Formatting again brings no second notice.
    assert.equal((await format(session, uri)).length, 1);
    await settle(session);
    assert.equal(session.offers.length, 1);
    assert.deepEqual(session.shown, []);
    assert.equal(await shutDown(session), '');

    // A client that cannot: a plain warning with the link; an untitled document reads from stdin.
    session = start();
    await initialize(session);
    await open(session, 'untitled:Untitled-1', text);
    await format(session, 'untitled:Untitled-1');
    await settle(session);
    assert.deepEqual(session.offers, []);
    assert.equal(session.shown.length, 1);
    assert.equal(session.shown[0].type, 2);
    const [message, link] = session.shown[0].message.split(' File it at ');
    assert.ok(message.startsWith('velin rewrote untitled:Untitled-1 to output a second run would change.'), message);
    assert.ok(message.endsWith('Reproduce it with `velin format --select align-comments -`.'), message);
    assert.match(link, /^https?:\/\//);
    assert.equal(await shutDown(session), '');

    // Switched off by the document's configuration: no check, no notice.
    writeFileSync(join(dir, 'velin.toml'), 'report-unstable-output = false\n');
    session = start();
    await initialize(session, { window: { showDocument: { support: true } } });
    await open(session, uri, text);
    assert.equal((await format(session, uri)).length, 1);
    await settle(session);
    assert.deepEqual(session.offers, []);
    assert.deepEqual(session.shown, []);
    assert.equal(await shutDown(session), '');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('configuration files are followed, watched or not', async () => {
  const dir = workspace();
  try {
    mkdirSync(join(dir, 'pkg'));
    const uri = `file://${join(dir, 'pkg', 'mod.py')}`;
    const text = '# STEP one\n';
    const off = '[rules.step-narration]\nenabled = false\n';

    // Watched: a change to the file is seen once the client reports it.
    let session = start();
    await initialize(session, { workspace: { didChangeWatchedFiles: { dynamicRegistration: true } } });
    await open(session, uri, text);
    assert.equal((await lastPublication(session, uri)).diagnostics.length, 1);
    writeFileSync(join(dir, 'velin.toml'), off);
    await session.connection.sendNotification('workspace/didChangeWatchedFiles', { changes: [{ uri: `file://${join(dir, 'velin.toml')}`, type: 1 }] });
    assert.deepEqual((await lastPublication(session, uri)).diagnostics, []);

    // A broken file: its line once per directory while watched.
    writeFileSync(join(dir, 'velin.toml'), 'code-line-length = "x"\n');
    await session.connection.sendNotification('workspace/didChangeWatchedFiles', { changes: [] });
    await change(session, uri, 2);
    await change(session, uri, 3);
    await settle(session);
    let stderr = await shutDown(session);
    const prefix = `velin server: config at ${join(dir, 'pkg')} failed to load, using defaults: `;
    assert.equal(stderr.split('\n').filter((line) => line.startsWith(prefix)).length, 1, stderr);

    // Not watched: every publication discovers again, and prints again.
    session = start();
    await initialize(session);
    await open(session, uri, text);
    await change(session, uri, 2);
    await settle(session);
    stderr = await shutDown(session);
    assert.equal(stderr.split('\n').filter((line) => line.startsWith(prefix)).length, 2, stderr);

    // No file governs: the script block of the unsaved text does.
    rmSync(join(dir, 'velin.toml'));
    session = start();
    await initialize(session);
    await open(session, uri, text);
    assert.equal((await lastPublication(session, uri)).diagnostics.length, 1);
    await change(session, uri, 2, '# /// script\n# [tool.velin.rules.step-narration]\n# enabled = false\n# ///\n' + text);
    assert.deepEqual((await lastPublication(session, uri)).diagnostics, []);
    assert.equal(await shutDown(session), '');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('undecodable notifications are dropped with one line; a save sends nothing', async () => {
  const session = start();
  await initialize(session);
  await session.connection.sendNotification('textDocument/didOpen', {});
  await session.connection.sendNotification('textDocument/didSave', { textDocument: { uri: 'untitled:s' } });
  await settle(session);
  assert.deepEqual(session.published, []);
  const stderr = await shutDown(session);
  const lines = stderr.split('\n').filter((line) => line !== '');
  assert.equal(lines.length, 1, stderr);
  assert.ok(lines[0].startsWith('velin server: dropped notification: '), stderr);
});
