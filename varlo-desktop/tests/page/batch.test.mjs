// The batch view: collecting files (pickers and drops), the output choice, starting and stopping
// a run, the rows as the run reports them, and the summary.

import assert from 'node:assert/strict';
import { pageTest, reject } from './harness.mjs';

const HOSTILE = '<img src=x onerror=alert(1)>';
const A = { path: '/d/报告/合同.docx', name: '合同.docx', rel: '报告', kind: 'Word', size: 2048 };
const B = { path: '/d/报告/附件/扫描.pdf', name: '扫描.pdf', rel: '报告/附件', kind: 'PDF', size: 3 * 1048576 + 1 };
const C = { path: '/d/说明.txt', name: '说明.txt', rel: '', kind: '文本', size: 10 };

const rows = (app) => app.page.$$eval('#batchBody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.innerText.trim())));
const startBtn = (app) => app.page.$eval('#batchStart', (b) => [b.textContent, b.disabled]);
const frozen = (app) => app.page.evaluate(() => ['batchAddFiles', 'batchAddFolder', 'batchClear', 'batchOutMode']
  .map((id) => document.getElementById(id).disabled));

async function drop(app, answer) {
  app.answer('batch_expand', answer);
  await app.emit('drag-drop', { paths: ['/d/报告'] });
}

pageTest('batch: adding, a run with progress, errors and the summary, and the next run', {}, async (app, t) => {
  await app.click('.tab[data-view="batch"]');

  await t.test('an empty list shows the drop box and a disabled start', async () => {
    assert.equal(await app.visible('#batchEmpty'), true);
    assert.equal(await app.visible('#batchWrap'), false);
    assert.deepEqual(await startBtn(app), ['开始脱敏', true]);
  });

  await t.test('a drop adds what "batch_expand" answers; duplicates are refused with a toast', async () => {
    await drop(app, [A, B]);
    assert.deepEqual(app.calls('batch_expand'), [{ cmd: 'batch_expand', args: { paths: ['/d/报告'] } }]);
    assert.deepEqual(await startBtn(app), ['开始脱敏（2 个文件）', false]);
    assert.deepEqual(await rows(app), [
      ['合同.docx\n报告', 'Word', '等待 · 2 KB', '移除'],
      ['扫描.pdf\n报告/附件', 'PDF', '等待 · 3.0 MB', '移除'],
    ]);
    assert.equal(await app.visible('#batchEmpty'), false);

    const cases = [
      [[A, B], '这些文件已经在列表里了', 2],
      [[A, C], '已添加 1 个文件，1 个已在列表里', 3],
      [[], '没有找到可以处理的文件', 3],
    ];
    for (const [answer, message, count] of cases) {
      await drop(app, answer);
      assert.equal(await app.text('#toast'), message);
      assert.equal((await rows(app)).length, count, message);
    }
    await app.click('#batchBody tr[data-i="2"] [data-remove]');
    assert.deepEqual((await rows(app)).map((r) => r[0]), ['合同.docx\n报告', '扫描.pdf\n报告/附件']);
  });

  await t.test('the pickers: a cancelled dialog shows nothing, an empty folder says so', async () => {
    await app.tick(3000);
    app.answer('batch_pick_files', []);
    await app.click('#batchAddFiles');
    app.answer('batch_pick_folder', null);
    await app.click('#batchAddFolder');
    assert.equal(await app.page.locator('#toast.show').count(), 0);
    app.answer('batch_pick_folder', []);
    await app.click('#batchAddFolder');
    assert.equal(await app.text('#toast'), '没有找到可以处理的文件');
    assert.equal((await rows(app)).length, 2);
  });

  await t.test('start: the jobs go out as {path, rel}, beside the sources; the controls freeze', async () => {
    await app.click('#batchStart');
    assert.deepEqual(app.calls('batch_start'), [{ cmd: 'batch_start', args: {
      files: [{ path: A.path, rel: '报告' }, { path: B.path, rel: '报告/附件' }], outDir: '' } }]);
    assert.deepEqual(await startBtn(app), ['正在处理…', true]);
    assert.equal(await app.visible('#batchStop'), true);
    assert.deepEqual(await frozen(app), [true, true, true, true]);
    assert.equal(await app.text('#batchInfo'), '0 / 2');
    assert.equal(await app.page.locator('#batchBody [data-remove]').count(), 0, 'no removing while running');
    await drop(app, [C]);
    assert.equal(await app.text('#toast'), '正在处理，等这一批完成后再添加');
    assert.equal((await rows(app)).length, 2);
  });

  await t.test('"batch-item": running with the OCR page, done with count and kinds, error as text', async () => {
    const item = (more) => ({ index: 0, status: 'running', count: 0, out: null, message: null, page: null, kinds: [], ...more });
    const cases = [
      [item({ page: [2, 5] }), 0, '正在识别扫描件 2 / 5 页…', '0 / 2'],
      [item({ page: [1, 1] }), 0, '正在处理…', '0 / 2'],
      [item({ status: 'done', count: 5, out: '/d/报告（脱敏）/合同（脱敏）.docx', kinds: [['人名', 3], ['手机号', 2]] }), 0,
        '✓ 已脱敏 5 处\n人名 3 · 手机号 2', '1 / 2'],
      [item({ index: 1 }), 1, '正在处理…', '1 / 2'],
      [item({ index: 1, status: 'error', message: HOSTILE }), 1, `✗ ${HOSTILE}`, '2 / 2'],
      [item({ index: 7, status: 'error', message: '不在这一批里' }), 1, `✗ ${HOSTILE}`, '2 / 2'],
    ];
    for (const [payload, row, status, info] of cases) {
      await app.emit('batch-item', payload);
      assert.equal((await rows(app))[row][2], status, JSON.stringify(payload));
      assert.equal(await app.text('#batchInfo'), info);
    }
    assert.equal(await app.page.$$eval('#view-batch img', (n) => n.length), 0, 'the message stays text');
    await app.click('#batchBody tr[data-i="0"] [data-reveal]');
    assert.deepEqual(app.calls('reveal').at(-1).args, { path: '/d/报告（脱敏）/合同（脱敏）.docx' });
    app.answer('reveal', reject('Error: 找不到这个文件'));
    await app.click('#batchBody tr[data-i="0"] [data-reveal]');
    assert.equal(await app.text('#toast'), '找不到这个文件');
    app.answer('reveal', null);
  });

  await t.test('"batch-done": the summary, the controls back, reveal of the last written file', async () => {
    const statusCalls = app.calls('status').length;
    await app.emit('batch-done', { done: 1, failed: 1, cancelled: false, total_spans: 7, out_dir: null });
    assert.equal(await app.text('#batchInfo'), '完成 1 个文件，共脱敏 7 处，1 个失败');
    assert.equal(await app.text('#toast'), '完成 1 个文件，共脱敏 7 处，1 个失败');
    assert.ok(app.calls('status').length > statusCalls, 'the status is refreshed');
    assert.deepEqual(await startBtn(app), ['开始脱敏', true]);
    assert.equal(await app.visible('#batchStop'), false);
    assert.deepEqual(await frozen(app), [false, false, false, false]);
    await app.click('#batchReveal');
    assert.deepEqual(app.calls('reveal').at(-1).args, { path: '/d/报告（脱敏）/合同（脱敏）.docx' });
  });

  await t.test('adding after the run drops the done file and puts the failed one back to waiting', async () => {
    await drop(app, [A, C]);
    assert.deepEqual((await rows(app)).map((r) => [r[0], r[2]]), [
      ['扫描.pdf\n报告/附件', '等待 · 3.0 MB'], ['说明.txt', '等待 · 1 KB']]);
    assert.deepEqual(await startBtn(app), ['开始脱敏（2 个文件）', false]);
    assert.equal(await app.text('#batchInfo'), '');
    assert.equal(await app.visible('#batchReveal'), false);
    await app.click('#batchClear');
    assert.equal(await app.visible('#batchEmpty'), true);
    assert.deepEqual(await startBtn(app), ['开始脱敏', true]);
  });
});

pageTest('batch: the output folder, a refused start, and stopping a run', {
  answers: { batch_expand: [A, B, C] },
}, async (app, t) => {
  await app.click('.tab[data-view="batch"]');
  await app.emit('drag-drop', { paths: ['/d'] });
  const choose = async (value) => {
    await app.page.selectOption('#batchOutMode', value);
    await app.settle();
  };

  await t.test('a cancelled folder dialog without an earlier folder falls back to beside the sources', async () => {
    app.answer('batch_pick_output', null);
    await choose('dir');
    assert.equal(await app.page.$eval('#batchOutMode', (s) => s.value), 'beside');
    assert.equal(await app.visible('#batchOutDir'), false);
  });

  await t.test('a chosen folder is shown and kept when a later dialog is cancelled', async () => {
    const dir = '/home/u/文档/客户资料/2026 年第一季度/脱敏结果';
    app.answer('batch_pick_output', dir);
    await choose('dir');
    assert.equal((await app.text('#batchOutDir')).replace(/\u200e/g, ''), dir);
    assert.equal(await app.page.$eval('#batchOutDir', (n) => n.title), dir);
    assert.equal(await app.page.$eval('#batchOutMode', (s) => s.options[1].textContent), '指定文件夹（点此更换）');
    await choose('beside');
    assert.equal(await app.visible('#batchOutDir'), false);
    assert.equal(await app.page.$eval('#batchOutMode', (s) => s.options[1].textContent), '指定文件夹…');
    app.answer('batch_pick_output', null);
    await choose('dir');
    assert.equal(await app.page.$eval('#batchOutMode', (s) => s.value), 'dir');
    assert.equal((await app.text('#batchOutDir')).replace(/\u200e/g, ''), dir);
  });

  await t.test('a refused start changes nothing', async () => {
    app.answer('batch_start', reject('Error: 上一批还没处理完'));
    await app.click('#batchStart');
    assert.equal(await app.text('#toast'), '上一批还没处理完');
    assert.deepEqual(await startBtn(app), ['开始脱敏（3 个文件）', false]);
    assert.equal(await app.visible('#batchStop'), false);
  });

  await t.test('stop: the file in progress completes, the rest wait again, the summary says stopped', async () => {
    app.answer('batch_start', null);
    await app.click('#batchStart');
    assert.equal(app.calls('batch_start').at(-1).args.outDir, '/home/u/文档/客户资料/2026 年第一季度/脱敏结果');
    await app.emit('batch-item', { index: 0, status: 'running', count: 0, out: null, message: null, page: null, kinds: [] });
    await app.click('#batchStop');
    assert.equal(app.calls('batch_cancel').length, 1);
    assert.equal(await app.visible('#batchStop'), false);
    assert.equal(await app.text('#toast'), '当前文件处理完后停止');
    await app.emit('batch-item', { index: 0, status: 'done', count: 2, out: '/home/u/脱敏/合同（脱敏）.docx', message: null, page: null, kinds: [] });
    await app.emit('batch-item', { index: 1, status: 'running', count: 0, out: null, message: null, page: [1, 3], kinds: [] });
    await app.emit('batch-done', { done: 1, failed: 0, cancelled: true, total_spans: 2, out_dir: '/home/u/脱敏' });
    assert.equal(await app.text('#batchInfo'), '完成 1 个文件，共脱敏 2 处（已停止）');
    assert.deepEqual((await rows(app)).map((r) => r[2]), ['✓ 已脱敏 2 处', '等待 · 3.0 MB', '等待 · 1 KB']);
    assert.deepEqual(await startBtn(app), ['开始脱敏（2 个文件）', false]);
    await app.click('#batchReveal');
    assert.deepEqual(app.calls('reveal').at(-1).args, { path: '/home/u/脱敏' }, 'the run\'s folder');
    await app.tick(4000);
    await app.screenshot('batch-stopped');
    await app.page.setViewportSize({ width: 900, height: 600 });
    await app.screenshot('batch-stopped-narrow');
  });

  await t.test('the next run takes the waiting rows only; its events find their rows by job index', async () => {
    await app.click('#batchStart');
    assert.deepEqual(app.calls('batch_start').at(-1).args.files, [{ path: B.path, rel: B.rel }, { path: C.path, rel: '' }]);
    assert.equal(await app.text('#batchInfo'), '0 / 2');
    await app.emit('batch-item', { index: 1, status: 'error', count: 0, out: null, message: null, page: null, kinds: [] });
    assert.deepEqual((await rows(app)).map((r) => r[2]), ['✓ 已脱敏 2 处', '等待 · 3.0 MB', '✗ 处理失败']);
    assert.equal(await app.text('#batchInfo'), '1 / 2');
  });
});

pageTest('batch: a chosen output folder can be chosen again through "指定文件夹（点此更换）"', {
  answers: { batch_expand: [A] },
}, async (app) => {
  await app.click('.tab[data-view="batch"]');
  await app.emit('drag-drop', { paths: ['/d'] });
  app.answer('batch_pick_output', '/home/u/第一次');
  await app.page.selectOption('#batchOutMode', 'dir');
  await app.settle();
  // What the user sees and picks: the option reading "点此更换", already the chosen one.
  assert.equal(await app.page.$eval('#batchOutMode', (s) => s.selectedOptions[0].textContent), '指定文件夹（点此更换）');
  app.answer('batch_pick_output', '/home/u/第二次');
  // A browser raises "change" only when the choice differs from the one shown.
  await app.page.evaluate(() => {
    const select = document.getElementById('batchOutMode');
    if (select.selectedIndex === 1) return;
    select.selectedIndex = 1;
    select.dispatchEvent(new Event('change'));
  });
  await app.settle();
  assert.equal(app.calls('batch_pick_output').length, 2);
  assert.equal((await app.text('#batchOutDir')).replace(/\u200e/g, ''), '/home/u/第二次');
  assert.equal(await app.page.$eval('#batchOutMode', (s) => s.value), 'dir');
  app.answer('batch_start', null);
  await app.click('#batchStart');
  assert.equal(app.calls('batch_start')[0].args.outDir, '/home/u/第二次');
});
