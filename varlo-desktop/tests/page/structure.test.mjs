// The page files read as text, without a browser: what the script looks up by id must exist once
// in the document, and nothing in the files may need what the page's policy forbids.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { SRC } from './harness.mjs';

const html = fs.readFileSync(path.join(SRC, 'index.html'), 'utf8');
const script = fs.readFileSync(path.join(SRC, 'main.js'), 'utf8');

test('every id the script looks up stands exactly once in the document', () => {
  const ids = [...html.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]);
  const twice = ids.filter((id, i) => ids.indexOf(id) !== i);
  assert.deepEqual(twice, [], 'ids used twice');

  const looked = new Set([...script.matchAll(/(?:\$|getElementById)\('([^']+)'\)/g)].map((m) => m[1]));
  assert.ok(looked.size > 20, 'the lookup pattern still matches how the script finds elements');
  const missing = [...looked].filter((id) => !ids.includes(id));
  assert.deepEqual(missing, [], 'looked up but not in index.html');
});

test('the page needs no inline script, inline handler or outside resource', () => {
  const cases = [
    ['inline script', /<script(?![^>]*\ssrc=)[^>]*>/i],
    ['inline handler attribute', /\son[a-z]+\s*=/i],
    ['javascript: address', /javascript:/i],
    ['outside resource', /\s(?:src|href)="(?:https?:)?\/\//i],
  ];
  for (const [what, pattern] of cases) assert.doesNotMatch(html, pattern, what);
  assert.doesNotMatch(script, /\beval\s*\(|new Function\s*\(|\.innerHTML\s*=|insertAdjacentHTML|document\.write/,
    'the script puts nothing into the page as markup');
});
