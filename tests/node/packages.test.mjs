// The installed packages are exactly the pinned ones, so every validator runs at a known version.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

const manifest = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8'));

test('every pinned package is installed at its pinned version', () => {
  const pins = Object.entries(manifest.devDependencies);
  assert.ok(pins.length > 0);
  for (const [name, version] of pins) {
    assert.match(version, /^\d+\.\d+\.\d+(-[\w.]+)?$/, `${name} is pinned to an exact version`);
    // Read by path: a package with an `exports` map need not export its package.json.
    const installed = JSON.parse(readFileSync(new URL(`./node_modules/${name}/package.json`, import.meta.url), 'utf8'));
    assert.equal(installed.version, version, name);
  }
});
