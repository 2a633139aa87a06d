// Journeys through the real window as a user makes them: typing, choosing findings, copying,
// restoring a reply, the global shortcut, documents, PDFs and a batch through the scripted native
// dialogs, and settings across a restart. Each journey starts the application with a home of its own and leaves a
// screenshot behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { ROOT, Session, freshHome, run, screenshot, sleep, until } from './harness.mjs';

const NAME = '张伟';
const PHONE = '13912345678';
const ID = '110101199003074514';
const TEXT = `客户${NAME}，手机${PHONE}，身份证号${ID}，请尽快回电。`;

// Faults of the page the journeys show: each check stays written, skipped with its reason.

const clipboard = async () => (await run('xclip', ['-o', '-selection', 'clipboard'])).stdout;

async function setClipboard(text) {
  // xclip keeps serving the selection from the background until someone else takes it.
  const child = spawn('xclip', ['-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'], detached: true });
  child.stdin.end(text);
  child.unref();
  await until(async () => (await clipboard()) === text, 'xclip to hold the text', 5000);
}

// Where the window of the running journey stands; its screenshots show only the window.
let windowRect = null;
const shot = (name) => screenshot(name, windowRect);

// Starts the application on a fresh home (with the shipped entity model) and waits for the model.
async function open(t, { args = [], home } = {}) {
  const h = home ?? await freshHome();
  if (!home) t.after(() => h.remove());
  await setClipboard('（空）');  // nothing an earlier journey copied
  const s = await Session.start({ args, env: h.env });
  t.after(() => s.stop());
  // At the window's minimum size, where the layout is tightest.
  await s.cmd('POST', '/window/rect', { width: 900, height: 600 });
  windowRect = await until(async () => {
    const r = await s.cmd('GET', '/window/rect');
    return r.width === 900 && r.height === 600 ? r : null;
  }, 'the window at its minimum size', 5000);
  await until(async () => (await s.invoke('status')).ok?.model_ready, 'the entity model', 30000);
  return { s, home: h };
}

// The findings the check view shows: key, text and whether each is kept as it was.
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
  await shot('journey-1-copy.png');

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
  await shot('journey-2-restore.png');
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
  await shot('journey-7-shortcut.png');
});

// Every part of a zip, as text (unzip would read "[Content_Types].xml" as a pattern).
async function zipParts(file) {
  const script = 'import json, sys, zipfile\n'
    + 'z = zipfile.ZipFile(sys.argv[1])\n'
    + 'print(json.dumps([[n, z.read(n).decode("utf-8", "replace")] for n in z.namelist()]))';
  return JSON.parse((await run('python3', ['-c', script, file], { maxBuffer: 1 << 26 })).stdout);
}

test('journey: a .docx from the command line is exported masked and restored from the restore tab', async (t) => {
  const home = await freshHome();
  t.after(() => home.remove());
  const docx = path.join(home.dir, '客户 合同.docx');
  await fs.copyFile(path.join(ROOT, 'varlo-engine/tests/fixtures/sample.docx'), docx);
  const masked = path.join(home.dir, '发给 AI.docx');
  const restored = path.join(home.dir, '还原 后.docx');
  const answers = path.join(home.dir, 'answers.txt');
  // The export's save dialog; then the restore's open dialog and its save dialog.
  await fs.writeFile(answers, `${masked}\n${masked}\n${restored}\n`);
  const { s } = await open(t, { home, args: ['--dialog-answers', answers, '--', docx] });

  await s.waitFor(`() => document.getElementById('fileName').textContent.includes('客户 合同')
    && !document.getElementById('exportBtn').hidden`, 'the file to open', 20000);
  const originals = await s.waitFor(`() => state.answered && activeSpans().length
    && [...new Set(activeSpans().map(spanText))]`, 'the findings in the file', 20000);
  assert.ok(originals.includes('13812345678') && originals.some((o) => o.includes('张')), originals.join('、'));
  await shot('journey-3-docx-open.png');
  // Every kind found is named in the summary beside the export buttons, none cut off.
  const summary = await s.exec(`() => { const n = document.getElementById('summary');
    return { text: n.textContent, scroll: n.scrollWidth, width: n.clientWidth }; }`);
  await t.test('the summary is not cut off by the buttons', () => {
    assert.ok(summary.scroll <= summary.width, `${summary.text}: ${summary.scroll} px in ${summary.width} px`);
  });

  await s.click('#exportBtn');
  await until(() => fs.stat(masked).catch(() => null), 'the masked copy to be written', 15000);
  await s.waitFor(`() => /已导出脱敏文件/.test(document.getElementById('toast').textContent)`, 'the export toast');
  const parts = await zipParts(masked);
  const body = parts.find(([n]) => n === 'word/document.xml')[1];
  assert.match(body, /[[【]人名\d+[\]】]/);
  assert.match(body, /[[【]手机号\d+[\]】]/);
  for (const [name, text] of parts) {
    for (const o of originals) assert.ok(!text.includes(o), `${name} still holds ${o}`);
  }

  await s.click('.tab[data-view="restore"]');
  await s.click('#restoreFileBtn');
  await until(() => fs.stat(restored).catch(() => null), 'the restored copy to be written', 15000);
  await s.waitFor(`() => /已还原 \\d+ 处，保存为/.test(document.getElementById('toast').textContent)`, 'the restore toast');
  const back = (await zipParts(restored)).map(([, text]) => text).join('\n');
  for (const o of originals) assert.ok(back.includes(o), `the restored copy holds ${o} again`);
  await shot('journey-3-docx-restored.png');
});

test('journey: a scheme, a rule and a dictionary word outlast a restart', async (t) => {
  const home = await freshHome();
  t.after(() => home.remove());
  // Nothing built in finds either value: only the saved rule and the saved word do.
  const SAMPLE = '代号蓝鲸07号，参与青禾计划。';
  const first = (await open(t, { home })).s;
  const legal = await first.waitFor(`() => [...document.querySelectorAll('#industryList .ind-btn')]
    .find((b) => b.textContent.trim() === '法律')?.dataset.id`, 'the scheme buttons');
  await first.click(`#industryList .ind-btn[data-id="${legal}"]`);
  await first.waitFor(`() => document.querySelector('#industryList .ind-btn.active')?.dataset.id === ${JSON.stringify(legal)}`,
    'the legal scheme chosen');

  await first.click('.tab[data-view="dict"]');
  await first.click('#addRuleBtn');
  await first.type('#rulesBody tr[data-i]:last-child .nm', '内部代号');
  await first.type('#rulesBody tr[data-i]:last-child .pat', '蓝鲸\\d{2}号');
  await first.click('#saveRulesBtn');
  await first.waitFor(`() => document.getElementById('toast').textContent.startsWith('已保存 1 条自定义规则')`, 'the rule saved');
  await first.type('#dict', '青禾计划');
  await first.click('#saveDict');
  await first.waitFor(`() => document.getElementById('toast').textContent.startsWith('词库已保存')`, 'the dictionary saved');
  await first.exec(`() => { localStorage.setItem('varlo.skipVersion', '9.9.9');
    localStorage.setItem('varlo.myReports', JSON.stringify([{ id: 'r1', at: 1 }])); }`);
  await shot('journey-5-settings.png');
  await first.stop();

  const { s } = await open(t, { home });
  assert.equal(await s.waitFor(`() => document.querySelector('#industryList .ind-btn.active')?.dataset.id`,
    'the scheme bar'), legal);
  assert.deepEqual(await s.exec(`() => [localStorage.getItem('varlo.skipVersion'), localStorage.getItem('varlo.myReports')]`),
    ['9.9.9', JSON.stringify([{ id: 'r1', at: 1 }])]);
  await s.click('.tab[data-view="dict"]');
  assert.deepEqual(await s.waitFor(`() => { const r = document.querySelector('#rulesBody tr[data-i]');
    return r && [r.querySelector('.nm').value, r.querySelector('.pat').value]; }`, 'the rules table'),
  ['内部代号', '蓝鲸\\d{2}号']);
  assert.equal(await s.exec(`() => document.getElementById('dict').value.trim()`), '青禾计划');
  await s.click('.tab[data-view="mask"]');
  await s.type('#src', SAMPLE);
  const found = await s.waitFor(`() => { const f = (${FINDINGS})().map((x) => x.text);
    return f.includes('蓝鲸07号') && f.includes('青禾计划') ? f : null; }`, 'the rule and the word to be found', 20000);
  assert.ok(found.length >= 2, found.join('、'));
  await shot('journey-5-after-restart.png');
});

// A one-page PDF with a text layer (the standard Helvetica, so no font file is needed).
function textPdf(lines) {
  const content = 'BT /F1 16 Tf 72 760 Td '
    + lines.map((l, i) => (i ? '0 -28 Td ' : '') + `(${l}) Tj`).join(' ') + ' ET';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let pdf = '%PDF-1.4\n';
  const offsets = objects.map((o, i) => {
    const at = pdf.length;
    pdf += `${i + 1} 0 obj\n${o}\nendobj\n`;
    return at;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`
    + offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')
    + `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return pdf;
}

test('journey: a text PDF shows its pages in both panes; the blacked-out copy has no text left', async (t) => {
  const home = await freshHome();
  t.after(() => home.remove());
  const MAIL = 'zhangsan@example.com';
  const pdf = path.join(home.dir, '报价 单.pdf');
  await fs.writeFile(pdf, textPdf([`Mobile: ${PHONE}`, `Mail: ${MAIL}`, 'Thank you.']));
  const black = path.join(home.dir, '涂黑 版.pdf');
  const answers = path.join(home.dir, 'answers.txt');
  // The blacked-out export's save dialog, then the open dialog that reads it back.
  await fs.writeFile(answers, `${black}\n${black}\n`);
  const { s } = await open(t, { home, args: ['--dialog-answers', answers, '--', pdf] });

  await s.waitFor(`() => document.getElementById('fileName').textContent.includes('报价 单')
    && !document.getElementById('redactBtn').hidden`, 'the PDF to open', 20000);
  const found = await s.waitFor(`() => state.answered && activeSpans().length && activeSpans().map(spanText)`,
    'the findings in the PDF', 20000);
  assert.ok(found.includes(PHONE) && found.includes(MAIL), found.join('、'));
  const loaded = (sel) => `[...document.querySelectorAll('${sel} img')].some((i) => i.complete && i.naturalWidth > 100)`;
  await s.waitFor(`() => ${loaded('#srcPages')} && ${loaded('#out')}`, 'page images in both panes', 20000);
  await shot('journey-6-pdf.png');

  await s.click('#redactBtn');
  await until(() => fs.stat(black).catch(() => null), 'the blacked-out copy to be written', 20000);
  await s.waitFor(`() => /已导出涂黑版/.test(document.getElementById('toast').textContent)`, 'the export toast');
  const { stdout } = await run('pdftotext', [black, '-']);
  assert.equal(stdout.trim(), '', 'no text layer left');
  // The page is a picture now: opened again it is read as a scan, and the reading finds the
  // sentence that was left alone but neither covered value.
  const before = await s.exec('() => state.fullText');
  await s.click('#openFileBtn');
  const read = await s.waitFor(`() => document.getElementById('fileName').textContent.includes('涂黑 版')
    && state.fullText !== ${JSON.stringify(before)} && /Thank/i.test(state.fullText) && state.fullText`, 'the blacked-out copy read as a scan', 60000);
  for (const v of [PHONE, MAIL, '13912', 'zhangsan']) assert.ok(!read.includes(v), `the scan still shows ${v}: ${read}`);
  await s.waitFor(`() => ${loaded('#srcPages')} && ${loaded('#out')}`, 'the scan\'s page in both panes', 20000);
  await sleep(1500);  // let the result pane paint what it loaded
  await shot('journey-6-pdf-read-back.png');
});

test('journey: a batch of five kinds of file reaches done, taken names are numbered', async (t) => {
  const home = await freshHome();
  t.after(() => home.remove());
  const input = path.join(home.dir, '待处理');
  const output = path.join(home.dir, '输出');
  await fs.mkdir(input);
  await fs.mkdir(output);
  const fixtures = path.join(ROOT, 'varlo-engine/tests/fixtures');
  await fs.copyFile(path.join(fixtures, 'sample.docx'), path.join(input, '合同.docx'));
  await fs.copyFile(path.join(fixtures, 'sample.xlsx'), path.join(input, '报表.xlsx'));
  await fs.writeFile(path.join(input, '备注.txt'), TEXT);
  const lines = [`Mobile: ${PHONE}`, 'Mail: zhangsan@example.com', 'Thank you.'];
  await fs.writeFile(path.join(input, '报价.pdf'), textPdf(lines));
  // The scan: the same page as a picture only.
  await run('pdftoppm', ['-png', '-r', '150', '-singlefile', path.join(input, '报价.pdf'), path.join(home.dir, '扫描')]);
  await fs.rename(path.join(home.dir, '扫描.png'), path.join(input, '扫描.png'));
  // Names already taken where the copies go: the added folder keeps its own name under the output.
  const target = path.join(output, '待处理');
  await fs.mkdir(target);
  await fs.writeFile(path.join(target, '合同（脱敏）.docx'), 'taken');
  await fs.writeFile(path.join(target, '备注（脱敏）.txt'), 'taken');
  const answers = path.join(home.dir, 'answers.txt');
  await fs.writeFile(answers, `${input}\n${output}\n`);
  const { s } = await open(t, { home, args: ['--dialog-answers', answers] });

  await s.click('.tab[data-view="batch"]');
  await s.click('#batchAddFolder');
  await s.waitFor(`() => document.querySelectorAll('#batchBody tr[data-i]').length === 5`, 'five rows');
  await s.click('#batchOutMode');
  await s.click('#batchOutMode option[value="dir"]');
  await s.waitFor(`() => document.getElementById('batchOutDir').title === ${JSON.stringify(output)}`, 'the output folder');
  await s.click('#batchStart');
  const info = await s.waitFor(`() => /^完成/.test(document.getElementById('batchInfo').textContent)
    && document.getElementById('batchInfo').textContent`, 'the batch to finish', 90000);
  await shot('journey-4-batch.png');
  assert.match(info, /^完成 5 个文件，共脱敏 \d+ 处$/);
  const rows = await s.exec(`() => [...document.querySelectorAll('#batchBody tr[data-i]')].map((tr) => ({
    name: tr.querySelector('.b-name').textContent, status: tr.querySelector('.b-status').textContent,
    out: tr.querySelector('[data-reveal]')?.dataset.reveal ?? null }))`);
  for (const r of rows) {
    assert.match(r.status, /^✓ 已脱敏 [1-9]\d* 处/, `${r.name}: ${r.status}`);
    assert.ok(await fs.stat(r.out).catch(() => null), `${r.name}: ${r.out} exists`);
  }
  const outs = Object.fromEntries(rows.map((r) => [r.name, path.relative(target, r.out)]));
  assert.equal(outs['合同.docx'], '合同（脱敏）2.docx');
  assert.equal(outs['备注.txt'], '备注（脱敏）2.txt');
  assert.equal(outs['报表.xlsx'], '报表（脱敏）.xlsx');
  assert.equal(await fs.readFile(path.join(target, '合同（脱敏）.docx'), 'utf8'), 'taken');
  const txt = await fs.readFile(path.join(target, '备注（脱敏）2.txt'), 'utf8');
  for (const v of [NAME, PHONE, ID]) assert.ok(!txt.includes(v), `${v} masked in the text file: ${txt}`);
  // The batch's placeholders are in the table the restore tab uses, and the badge counts them.
  const rowsInTable = (await s.invoke('mapping')).ok.length;
  assert.ok(rowsInTable > 0);
  await s.waitFor(`() => document.getElementById('mapCount').textContent === '${rowsInTable}'`, 'the badge to count the batch', 8000);
});
