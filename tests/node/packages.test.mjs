// The installed packages are exactly the pinned ones, so every validator runs at a known version.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';

const require = createRequire(import.meta.url);
const manifest = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8'));

test('every pinned package is installed at its pinned version', () => {
  const pins = Object.entries(manifest.devDependencies);
  assert.ok(pins.length > 0);
  for (const [name, version] of pins) {
    assert.match(version, /^\d+\.\d+\.\d+(-[\w.]+)?$/, `${name} is pinned to an exact version`);
    const installed = JSON.parse(readFileSync(require.resolve(`${name}/package.json`), 'utf8'));
    assert.equal(installed.version, version, name);
  }
});
