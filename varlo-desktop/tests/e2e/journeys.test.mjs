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

async function setClipboard(text) {
  // xclip keeps serving the selection from the background until someone else takes it.
  const child = spawn('xclip', ['-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'], detached: true });
  child.stdin.end(text);
  child.unref();
  await until(async () => (await clipboard()) === text, 'xclip to hold the text', 5000);
}

// Starts the application on a fresh home (with the shipped entity model) and waits for the model.
async function open(t, { args = [], home } = {}) {
  const h = home ?? await freshHome();
  if (!home) t.after(() => h.remove());
  await setClipboard('（空）');  // nothing an earlier journey copied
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

// Masks TEXT and copies it, so the mapping table knows all three values.
async function maskAndCopy(s) {
  await typeAndFind(s);
  await s.click('#copyBtn');
  await until(async () => (await clipboard()).includes('请尽快回电'), 'the masked text on the clipboard', 8000);
  await s.waitFor(`() => document.getElementById('mapCount').textContent === '3'`, 'the badge to count three');
}

test('journey: a reply with a known and an unknown placeholder is restored and copied', async (t) => {
  const { s } = await open(t);
  await maskAndCopy(s);
  await s.click('.tab[data-view="restore"]');
  // Full-width brackets as a chat reply writes them; the table does not know 地址9.
  await s.type('#reply', '已联系【人名1】，地址【地址9】待确认。');
  const info = await s.waitFor(`() => /已还原/.test(document.getElementById('restoreInfo').textContent)
    && document.getElementById('restoreInfo').textContent`, 'the restore count');
  assert.equal(info, '已还原 1 处，1 处在映射表里找不到');
  assert.equal(await s.exec(`() => document.getElementById('restored').textContent`), `已联系${NAME}，地址【地址9】待确认。`);
  await s.click('#copyRestored');
  assert.equal(await until(async () => { const c = await clipboard(); return c.startsWith('已联系') ? c : null; },
    'the restored text on the clipboard', 8000), `已联系${NAME}，地址【地址9】待确认。`);
  await screenshot('journey-2-restore.png');
});

test('journey: Ctrl+Alt+Z masks the clipboard and the page shows it', async (t) => {
  const { s } = await open(t);
  await setClipboard(`请联系${NAME}，电话${PHONE}`);
  await run('xdotool', ['key', '--clearmodifiers', 'ctrl+alt+z']);
  const masked = await until(async () => { const c = await clipboard(); return c.includes(PHONE) ? null : c; },
    'the clipboard to be masked', 10000);
  assert.match(masked, /^请联系\[人名\d+\]，电话\[手机号\d+\]$/);
  const shown = await s.waitFor(`() => document.getElementById('toast').classList.contains('show')
    && document.getElementById('toast').textContent`, 'the toast', 5000);
  assert.match(shown, /已脱敏 2 处/);
  await s.waitFor(`() => document.getElementById('mapCount').textContent === '2'`, 'the badge to count two', 8000);
  await screenshot('journey-7-shortcut.png');
});
