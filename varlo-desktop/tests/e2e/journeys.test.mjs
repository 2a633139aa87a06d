// Journeys through the real window as a user makes them: typing, choosing findings, copying,
// restoring a reply, files through the scripted native dialogs, settings across a restart and the
// global shortcut. Each journey starts the application with a home of its own and leaves a
// screenshot behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { Session, freshHome, run, screenshot, until } from './harness.mjs';

const NAME = '张伟';
const PHONE = '13912345678';
const ID = '110101199003074514';
const TEXT = `客户${NAME}，手机${PHONE}，身份证号${ID}，请尽快回电。`;

const clipboard = async () => (await run('xclip', ['-o', '-selection', 'clipboard'])).stdout;

// Starts the application on a fresh home (with the shipped entity model) and waits for the model.
async function open(t, { args = [], home } = {}) {
  const h = home ?? await freshHome();
  if (!home) t.after(() => h.remove());
  const s = await Session.start({ args, env: h.env });
  t.after(() => s.stop());
  await until(async () => (await s.invoke('status')).ok?.model_ready, 'the entity model', 30000);
  return { s, home: h };
}

// The findings the check view shows: text, kind class and whether each is kept as it was.
const FINDINGS = `() => [...document.querySelectorAll('#out .ent')].map((n) => ({
  key: n.dataset.key, text: n.firstChild.textContent, kept: n.classList.contains('kept') }))`;

// Types TEXT into the source pane and waits until the three values are found.
async function typeAndFind(s) {
  await s.type('#src', TEXT);
  return s.waitFor(`() => { const f = (${FINDINGS})();
    return ['${NAME}', '${PHONE}', '${ID}'].every((v) => f.some((x) => x.text === v)) ? f : null; }`,
  'the three findings', 20000);
}

test('journey: type, keep one finding, copy the masked text; the badge counts the rest', async (t) => {
  const { s } = await open(t);
  const found = await typeAndFind(s);
  const phone = found.find((f) => f.text === PHONE);
  await s.click(`#out .ent[data-key="${phone.key}"]`);
  await s.waitFor(`() => (${FINDINGS})().find((f) => f.key === ${JSON.stringify(phone.key)})?.kept`, 'the phone kept');

  await s.click('.pane-out .seg-btn[data-mode="masked"]');
  const shown = await s.waitFor(`() => document.querySelector('.pane-out .seg-btn[data-mode="masked"]')
    .classList.contains('active') && document.getElementById('out').textContent`, 'the masked view');
  await s.click('#copyBtn');
  const copied = await until(async () => { const c = await clipboard(); return c.includes('请尽快回电') ? c : null; },
    'the clipboard to hold the masked text', 8000);
  await screenshot('journey-1-copy.png');

  assert.ok(copied.includes(`手机${PHONE}`), `the kept phone stays: ${copied}`);
  for (const v of [NAME, ID]) assert.ok(!copied.includes(v), `${v} is masked: ${copied}`);
  assert.match(copied, /^客户[[【]人名\d+[\]】]，手机13912345678，身份证号[[【]身份证\d*[\]】]，请尽快回电。$/);
  assert.ok(shown.includes(copied.slice(0, 4)), `the masked view shows what was copied: ${shown}`);
  assert.equal(await s.waitFor(`() => document.getElementById('mapCount').textContent === '2' && '2'`,
    'the badge to count two'), '2');
  assert.match(await s.exec(`() => document.getElementById('toast').textContent`), /已复制脱敏文本（2 处）/);
});
