// `velin server` against a real LSP client library (vscode-languageserver-protocol over
// vscode-jsonrpc): the handshake, the capabilities, the watch registration, unsupported and
// malformed requests, and every way a session ends.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { test } from 'node:test';

const require = createRequire(import.meta.url);
const { createMessageConnection, StreamMessageReader, StreamMessageWriter } = require('vscode-languageserver-protocol/node');

const velin = process.env.VELIN_BINARY;
assert.ok(velin, 'VELIN_BINARY names the velin binary');

const serverCapabilities = (encoding) => ({
  capabilities: { positionEncoding: encoding, textDocumentSync: 1, documentFormattingProvider: true },
  serverInfo: { name: 'velin', version: '0.10.1' },
});

// Starts `velin server` and connects to it. `registrations` collects the client/registerCapability
// params the server sends; the client answers each with null.
function start() {
  const child = spawn(velin, ['server'], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => { stderr += text; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stderr })));
  const connection = createMessageConnection(new StreamMessageReader(child.stdout), new StreamMessageWriter(child.stdin));
  connection.onError(() => {});
  const registrations = [];
  connection.onRequest('client/registerCapability', (params) => {
    registrations.push(params);
    return null;
  });
  connection.listen();
  return { child, connection, exited, registrations };
}

async function initialize(session, capabilities = {}) {
  const result = await session.connection.sendRequest('initialize', { processId: process.pid, rootUri: null, capabilities });
  await session.connection.sendNotification('initialized', {});
  return result;
}

async function shutDown(session) {
  assert.equal(await session.connection.sendRequest('shutdown'), null);
  await session.connection.sendNotification('exit');
  return session.exited;
}

async function expectCleanExit(exited) {
  const { code, signal, stderr } = await exited;
  assert.equal(stderr, '');
  assert.equal(signal, null);
  assert.equal(code, 0);
}

test('the initialize result negotiates the position encoding and nothing else', async () => {
  const cases = [
    [['utf-16', 'utf-8'], 'utf-8'],
    [['UTF-8'], 'utf-16'],
    [['utf-32'], 'utf-16'],
    [undefined, 'utf-16'],
  ];
  for (const [encodings, expected] of cases) {
    const session = start();
    const capabilities = encodings === undefined ? {} : { general: { positionEncodings: encodings } };
    assert.deepEqual(await initialize(session, capabilities), serverCapabilities(expected), String(encodings));
    await expectCleanExit(shutDown(session));
  }
});

test('a client with dynamic registration is asked to watch the configuration files', async () => {
  const session = start();
  await initialize(session, { workspace: { didChangeWatchedFiles: { dynamicRegistration: true } } });
  // The registration is sent before any later answer, so this round trip has seen it arrive.
  await assert.rejects(session.connection.sendRequest('workspace/symbol', { query: '' }));
  assert.deepEqual(session.registrations, [{
    registrations: [{
      id: 'velin-config-watch',
      method: 'workspace/didChangeWatchedFiles',
      registerOptions: {
        watchers: [
          { globPattern: '**/velin.toml' },
          { globPattern: '**/.config/velin.toml' },
          { globPattern: '**/pyproject.toml' },
        ],
      },
    }],
  }]);
  await expectCleanExit(shutDown(session));
});

test('a client without dynamic registration is asked for nothing', async () => {
  for (const workspace of [undefined, { didChangeWatchedFiles: { dynamicRegistration: false } }]) {
    const session = start();
    await initialize(session, workspace === undefined ? {} : { workspace });
    await assert.rejects(session.connection.sendRequest('workspace/symbol', { query: '' }));
    assert.deepEqual(session.registrations, []);
    await expectCleanExit(shutDown(session));
  }
});

test('unsupported and malformed requests get error answers and the server goes on', async () => {
  const session = start();
  await initialize(session);
  await assert.rejects(
    session.connection.sendRequest('textDocument/rangeFormatting', {
      textDocument: { uri: 'file:///a.py' },
      range: { start: { line: 0, character: 0 }, end: { line: 0, character: 1 } },
      options: { tabSize: 4, insertSpaces: true },
    }),
    { code: -32601, message: 'unsupported request `textDocument/rangeFormatting`' },
  );
  await assert.rejects(
    session.connection.sendRequest('textDocument/formatting', { textDocument: { uri: 'file:///a.py' } }),
    (error) => error.code === -32602 && error.message.startsWith('malformed `textDocument/formatting` request: '),
  );
  await expectCleanExit(shutDown(session));
});

test('every way a session ends exits 0', async () => {
  // Exit without shutdown.
  let session = start();
  await initialize(session);
  await session.connection.sendNotification('exit');
  await expectCleanExit(session.exited);

  // Standard input closed without exit.
  session = start();
  await initialize(session);
  await assert.rejects(session.connection.sendRequest('workspace/symbol', { query: '' }));
  session.child.stdin.end();
  await expectCleanExit(session.exited);
});
