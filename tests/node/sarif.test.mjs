// velin's SARIF logs against the SARIF 2.1.0 schema with a real validator (Ajv, draft-04), formats
// included: an artifact URI that is not a valid URI reference fails. VELIN_BINARY and
// VELIN_TEST_RULES_BINARY name the programs (velin-test-rules scripts findings on marker text).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import Ajv from 'ajv-draft-04';
import addFormats from 'ajv-formats';

const require = createRequire(import.meta.url);
const schema = JSON.parse(readFileSync(require.resolve('@microsoft/jest-sarif/lib/schemas/sarif-2.1.0-rtm.5.json'), 'utf8'));
// The schema holds a pattern that is invalid in Unicode mode.
const ajv = new Ajv({ allErrors: true, strict: false, unicodeRegExp: false });
addFormats(ajv);
const validate = ajv.compile(schema);

function binary(name) {
  const path = process.env[name];
  assert.ok(path, `${name} names the program under test`);
  return path;
}
const velin = binary('VELIN_BINARY');
const testRules = binary('VELIN_TEST_RULES_BINARY');

const work = mkdtempSync(join(tmpdir(), 'velin-sarif-'));
after(() => rmSync(work, { recursive: true, force: true }));

// Runs `program` with `args` in a fresh directory holding `files`; its exit status and SARIF log.
function run(program, args, { files = {}, stdin = '', cwd } = {}) {
  const dir = cwd ?? mkdtempSync(join(work, 'case-'));
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(join(dir, name, '..'), { recursive: true });
    writeFileSync(join(dir, name), text);
  }
  const result = spawnSync(program, [...args, '--no-cache', '--output-format', 'sarif'], {
    cwd: dir, input: stdin, encoding: 'utf8', env: { PATH: process.env.PATH, HOME: dir },
  });
  assert.equal(result.error, undefined);
  assert.ok(result.stdout.endsWith('}\n'), `one log and a line feed: ${result.stdout}${result.stderr}`);
  return { status: result.status, stdout: result.stdout, log: JSON.parse(result.stdout), dir };
}

function assertValid(log) {
  const valid = validate(log);
  assert.ok(valid, JSON.stringify(validate.errors, null, 2));
}

const results = (log) => log.runs[0].results;
const ruleIds = (log) => log.runs[0].tool.driver.rules.map((rule) => rule.id);
const uri = (result) => result.locations[0].physicalLocation.artifactLocation.uri;

test('the validator checks formats: an unencoded relative name fails', () => {
  assert.ok(ajv.formats['uri-reference'], 'ajv-formats registered "uri-reference"');
  const { log } = run(testRules, ['check', '-'], { stdin: 'x = 1  # STEP one\n' });
  assertValid(log);
  results(log)[0].locations[0].physicalLocation.artifactLocation.uri = '<stdin>';
  assert.equal(validate(log), false);
  assert.ok(validate.errors.some((error) => error.params.format === 'uri-reference'), JSON.stringify(validate.errors));
});

test('a clean run', () => {
  const { status, stdout, log } = run(velin, ['check', '--select', 'step-narration', '-']);
  assert.equal(status, 0);
  assert.equal(stdout,
    '{"runs":[{"results":[],"tool":{"driver":{"name":"velin","rules":[],"version":"0.10.1"}}}],"version":"2.1.0"}\n');
  assertValid(log);
});

test('Format findings with fixes: replacement, insertion, deletion', () => {
  const replaced = run(testRules, ['check', 'r.py'], { files: { 'r.py': 'fmt=me\ny = 1  # note\n' } });
  assertValid(replaced.log);
  const [replacement] = results(replaced.log);
  assert.equal(replacement.ruleId, 'reflow-calls');
  assert.deepEqual(replacement.fixes[0].artifactChanges[0].replacements[0],
    { deletedRegion: { endColumn: 7, endLine: 1, startColumn: 1, startLine: 1 }, insertedContent: { text: 'fmt = me' } });

  const inserted = run(testRules, ['check', 'i.py'], { files: { 'i.py': 'y = 1  # unstable\n' } });
  assertValid(inserted.log);
  assert.deepEqual(results(inserted.log)[0].fixes[0].artifactChanges[0].replacements[0].insertedContent, { text: ' ' });

  const deleted = run(velin, ['check', '--select', 'strip-trailing-commas', 'd.py'], { files: { 'd.py': 'foo(a, b,)\n' } });
  assertValid(deleted.log);
  const [deletion] = results(deleted.log);
  assert.equal(deletion.ruleId, 'strip-trailing-commas');
  assert.deepEqual(deletion.fixes[0].artifactChanges[0].replacements.map((r) => r.insertedContent.text), ['']);
});

test('Lint findings carry no fixes; two files of one rule give one descriptor and two results', () => {
  const files = { 'a.py': 'x = 1  # STEP one\n', 'b.py': 'y = 2  # STEP two\n' };
  const { status, log } = run(testRules, ['check', 'a.py', 'b.py'], { files });
  assert.equal(status, 2);
  assertValid(log);
  assert.deepEqual(ruleIds(log), ['step-narration']);
  assert.deepEqual(results(log).map(uri), ['a.py', 'b.py']);
  for (const result of results(log)) {
    assert.equal(result.fixes, undefined);
    assert.equal(result.level, 'warning');
  }
});

test('an unstable file', () => {
  const { status, log } = run(testRules, ['check', '--validate', 'u.py'], { files: { 'u.py': 'y = 1  # unstable\n' } });
  assert.equal(status, 4);
  assertValid(log);
  assert.deepEqual(ruleIds(log), ['align-comments', 'unstable-output']);
  const unstable = results(log).at(-1);
  assert.deepEqual(unstable, {
    level: 'error',
    locations: [{ physicalLocation: { artifactLocation: { uri: 'u.py' } } }],
    message: { text: 'velin produced output a second run would change (align-comments)' },
    ruleId: 'unstable-output',
  });
});

test('names a URI reference cannot hold as they are: stdin, spaces, absolute paths', () => {
  const stdin = run(testRules, ['check', '-'], { stdin: 'x = 1  # STEP one\n' });
  assertValid(stdin.log);
  assert.equal(uri(results(stdin.log)[0]), '%3Cstdin%3E');

  const relative = run(testRules, ['check', 'a b.py'], { files: { 'a b.py': 'x = 1  # STEP one\n' } });
  assertValid(relative.log);
  assert.equal(uri(results(relative.log)[0]), 'a%20b.py');

  const dir = mkdtempSync(join(work, 'abs-'));
  const absolute = join(dir, 'a b', 'x.py');
  const named = run(testRules, ['check', absolute], { files: { 'a b/x.py': 'x = 1  # STEP one\n' }, cwd: dir });
  assertValid(named.log);
  assert.equal(uri(results(named.log)[0]), `file://${dir}/a%20b/x.py`);
});
