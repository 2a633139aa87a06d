// The frame every view stands in: status pills and poll, tabs, toasts, page-error reporting,
// file drops, the pending file, and outside text kept as text.

import assert from 'node:assert/strict';
import { pageTest, reject, deferred } from './harness.mjs';
import { STATUS } from './fixtures.mjs';

const HOSTILE = `<img src=x onerror=alert(1)>"'&amp;`;

pageTest('the model pill follows "status" and opens the error dialog only with an error', {
  answers: {
    status: { ...STATUS, model_error: 'X', mapping_count: 3, shortcuts: ['Ctrl+Alt+Z', 'Ctrl+Alt+R'] },
  },
}, async (app) => {
  const pill = async () => app.page.$eval('#modelPill', (n) => ({
    text: n.textContent, ready: n.classList.contains('ready'), error: n.classList.contains('error'),
    title: n.title, cursor: getComputedStyle(n).cursor,
  }));

  // A start with a model error; no update is known yet.
  assert.equal(await app.visible('#updatePill'), false);
  assert.deepEqual(await pill(), {
    text: '模型加载失败，仅用规则识别', ready: false, error: true,
    title: 'X\n（点一下复制错误信息，发给客服）', cursor: 'pointer',
  });
  assert.equal(await app.text('#mapCount'), '3');
  assert.equal(await app.text('#aboutVersion'), 'v0.9.2');
  assert.equal(await app.text('#shortcutHint'), 'Ctrl+Alt+Z 剪贴板一键脱敏 · Ctrl+Alt+R 一键还原');
  assert.match(await app.page.$eval('#src', (n) => n.placeholder), /复制文字后按 Ctrl\+Alt\+Z，/);

  await app.click('#modelPill');
  assert.equal(await app.visible('#errModal'), true);
  assert.equal(await app.text('#errText'), '澜栖文鉴 v0.9.2\nX');
  assert.equal(await app.text('#errTitle'), '识别模型没有加载成功');
  assert.equal(await app.visible('#fbBox'), false);
  await app.click('#errClose');
  assert.equal(await app.visible('#errModal'), false);

  // Ready: green, no title, a click does nothing. The shortcut labels are set only the first time.
  app.answer('status', { ...STATUS, model_ready: true, mapping_count: 5, shortcuts: ['A', 'B'] });
  await app.tick(3000);
  assert.deepEqual(await pill(), {
    text: '本地模型已就绪', ready: true, error: false, title: '', cursor: 'default',
  });
  assert.equal(await app.text('#mapCount'), '5');
  assert.equal(await app.text('#shortcutHint'), 'Ctrl+Alt+Z 剪贴板一键脱敏 · Ctrl+Alt+R 一键还原');
  await app.click('#modelPill');
  assert.equal(await app.visible('#errModal'), false);

  // Still loading.
  app.answer('status', { ...STATUS });
  await app.tick(3000);
  assert.equal((await pill()).text, '模型加载中，先用规则识别');
  assert.equal((await pill()).ready || (await pill()).error, false);
});

pageTest('"status" is polled every 3000 ms and a failed poll changes nothing', {
  answers: { status: { ...STATUS, model_ready: true, mapping_count: 2 } },
}, async (app) => {
  assert.equal(app.calls('status').length, 1);
  await app.tick(2999);
  assert.equal(app.calls('status').length, 1);
  await app.tick(1);
  assert.equal(app.calls('status').length, 2);

  app.answer('status', reject('状态读取失败'));
  await app.tick(6000);
  assert.equal(app.calls('status').length, 4);
  assert.equal(await app.text('#modelPill'), '本地模型已就绪');
  assert.equal(await app.text('#mapCount'), '2');
  assert.equal(await app.page.$eval('#toast', (n) => n.classList.contains('show')), false);

  // Background events refresh at once.
  await app.emit('model-status');
  assert.equal(app.calls('status').length, 5);
  await app.emit('clipboard-action', { ok: true, count: 1, message: '已脱敏 1 处，直接粘贴即可' });
  assert.equal(app.calls('status').length, 6);
});

pageTest('tabs show exactly one view; the mapping tab reloads its table, the settings tab the dictionary', {
  answers: { mapping: [['[人名1]', '林晓岚'], ['[机构1]', HOSTILE]], get_dict: '青禾计划\n' },
}, async (app) => {
  const shown = () => app.page.$$eval('.view', (vs) => vs.filter((v) => getComputedStyle(v).display !== 'none').map((v) => v.id));
  const activeTabs = () => app.page.$$eval('.tab', (ts) => ts.filter((t) => t.classList.contains('active') && t.getAttribute('aria-selected') === 'true').map((t) => t.dataset.view));

  assert.deepEqual(await shown(), ['view-mask']);
  for (const view of ['batch', 'restore', 'dict', 'mapping', 'mask']) {
    await app.click(`.tab[data-view="${view}"]`);
    assert.deepEqual(await shown(), [`view-${view}`], view);
    assert.deepEqual(await activeTabs(), [view], view);
  }
  assert.equal(app.calls('mapping').length, 1);
  assert.equal(app.calls('get_dict').length, 1);
  assert.equal(await app.page.$eval('#dict', (n) => n.value), '青禾计划\n');
  const rows = await app.page.$$eval('#mapTable tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(rows, [['[人名1]', '林晓岚'], ['[机构1]', HOSTILE]]);
  assert.equal(await app.page.$$eval('#mapTable img', (n) => n.length), 0);

  // An emptied table shows its empty row again.
  app.answer('mapping', []);
  await app.click('.tab[data-view="mapping"]');
  assert.deepEqual(await app.page.$$eval('#mapTable tbody td', (tds) => tds.map((td) => td.textContent)), ['还没有脱敏记录']);
});

pageTest('a toast is replaced by the next one and lasts 2200 ms from it; errors last 7000 ms without "Error: "', {
  answers: { open_path: reject('Error: 不支持的文件类型：.zip') },
}, async (app) => {
  const toast = () => app.page.$eval('#toast', (n) => ({ text: n.textContent, show: n.classList.contains('show') }));

  await app.emit('clipboard-action', { ok: true, count: 2, message: '已脱敏 2 处，直接粘贴即可' });
  assert.deepEqual(await toast(), { text: '已脱敏 2 处，直接粘贴即可', show: true });
  await app.tick(1000);
  await app.emit('clipboard-action', { ok: true, count: 0, message: '没找到可还原的占位符' });
  assert.deepEqual(await toast(), { text: '没找到可还原的占位符', show: true });
  await app.tick(2199);
  assert.equal((await toast()).show, true, 'the second toast counts its own 2200 ms');
  await app.tick(1);
  assert.equal((await toast()).show, false);

  await app.emit('drag-drop', { paths: ['/home/u/归档.zip'] });
  assert.deepEqual(app.calls('open_path'), [{ cmd: 'open_path', args: { path: '/home/u/归档.zip' } }]);
  assert.deepEqual(await toast(), { text: '不支持的文件类型：.zip', show: true });
  await app.tick(6999);
  assert.equal((await toast()).show, true);
  await app.tick(1);
  assert.equal((await toast()).show, false);

  // The error text as the user reads it.
  const cases = [
    ['Error: 文件已损坏', '文件已损坏'],
    ['Error:文件已损坏', '文件已损坏'],
    ['Error:  \t文件已损坏', '文件已损坏'],
    ['打开失败：Error: 权限不足', '打开失败：Error: 权限不足'],
    ['error: 小写不算', 'error: 小写不算'],
    ['Error: ', ''],
  ];
  for (const [raw, want] of cases) {
    assert.equal(await app.page.evaluate((r) => errText(r), raw), want, raw);
  }
});

pageTest('page faults are reported once each, cut to 300 characters, at most 31 per load', async (app) => {
  const fire = (message, filename = 'https://page.varlo.test/main.js', lineno = 12, colno = 5) =>
    app.page.evaluate(([m, f, l, c]) => window.dispatchEvent(new ErrorEvent('error', { message: m, filename: f, lineno: l, colno: c })), [message, filename, lineno, colno]);

  await fire('TypeError: x is null');
  await fire('TypeError: x is null');
  await app.settle();
  assert.deepEqual(app.takeClientErrors(), ['TypeError: x is null @ main.js:12:5']);

  // Rejections: a string is a command's message and is not reported; an Error is, with where.
  await app.page.evaluate(() => {
    const ev = (reason) => new PromiseRejectionEvent('unhandledrejection', { promise: Promise.resolve(), reason });
    window.dispatchEvent(ev('不能覆盖原文件，请换一个文件名'));
    const e = new Error('boom');
    e.stack = 'Error: boom\n    at render (https://page.varlo.test/main.js:40:7)\n    at x';
    window.dispatchEvent(ev(e));
    window.dispatchEvent(ev({ toString: () => 'odd' }));
  });
  await app.settle();
  assert.deepEqual(app.takeClientErrors(), [
    '未处理的错误：boom @ at render (https://page.varlo.test/main.js:40:7)',
    '未处理的错误：odd',
  ]);

  // Cut to 300 characters, counted as characters, not UTF-16 units.
  const long = '𠀀'.repeat(299) + 'ab';
  await fire(long, '', 0, 0);
  await app.settle();
  const [cut] = app.takeClientErrors();
  assert.equal([...cut].length, 300);
  assert.equal(cut, '𠀀'.repeat(299) + 'a');

  // 4 sent so far; 40 more distinct faults bring it to 31 in all.
  for (let i = 0; i < 40; i++) await fire(`fault ${i}`);
  await app.settle();
  assert.equal(app.takeClientErrors().length, 27);
  assert.equal(app.calls('log_client_error').length, 31);

});

pageTest('file drops go where the active view sends them; the overlay tells what will happen', {
  answers: {
    batch_expand: (args) => args.paths.map((p) => ({ path: p, name: p.split('/').pop(), rel: '', kind: 'Word', size: 1 })),
    restore_path: { path: '/home/u/合同（还原）.docx', count: 4 },
  },
}, async (app) => {
  const overlay = () => app.page.evaluate(() => ({
    dragging: document.body.classList.contains('dragging'),
    visible: getComputedStyle(document.getElementById('dropHint')).display !== 'none',
    sub: document.getElementById('dropSub').textContent,
  }));
  const subs = {
    mask: '支持 Word、Excel、PPT（含旧版）、PDF（含扫描件）、图片和文本文件',
    batch: '添加到批量列表（可以一次拖多个文件或文件夹）',
    restore: '把占位符换回原文后另存（需要本次会话的映射表）',
    dict: '支持 Word、Excel、PPT（含旧版）、PDF（含扫描件）、图片和文本文件',
    mapping: '支持 Word、Excel、PPT（含旧版）、PDF（含扫描件）、图片和文本文件',
  };
  assert.equal((await overlay()).visible, false);
  for (const [view, sub] of Object.entries(subs)) {
    await app.click(`.tab[data-view="${view}"]`);
    await app.emit('drag-enter');
    assert.deepEqual(await overlay(), { dragging: true, visible: true, sub }, view);
    await app.emit('drag-leave');
    assert.deepEqual(await overlay(), { dragging: false, visible: false, sub }, view);
  }

  const drops = [
    // view, payload, the one call it makes (null: none)
    ['mask', { paths: ['/a/一.docx', '/a/二.pdf'] }, { cmd: 'open_path', args: { path: '/a/一.docx' } }],
    ['dict', { paths: ['/a/三.xlsx'] }, { cmd: 'open_path', args: { path: '/a/三.xlsx' } }],
    ['restore', { paths: ['/a/合同（脱敏）.docx', '/a/x.docx'] }, { cmd: 'restore_path', args: { path: '/a/合同（脱敏）.docx' } }],
    ['batch', { paths: ['/a/一.docx', '/a/目录'] }, { cmd: 'batch_expand', args: { paths: ['/a/一.docx', '/a/目录'] } }],
    ['mask', { paths: [] }, null],
    ['batch', { paths: [] }, null],
    ['restore', {}, null],
    ['mask', null, null],
  ];
  const watched = ['open_path', 'restore_path', 'batch_expand'];
  for (const [view, payload, want] of drops) {
    await app.click(`.tab[data-view="${view}"]`);
    const before = app.calls().length;
    await app.emit('drag-enter');
    await app.emit('drag-drop', payload);
    const made = app.calls().slice(before).filter((c) => watched.includes(c.cmd));
    assert.deepEqual(made, want ? [want] : [], `${view} ${JSON.stringify(payload)}`);
    assert.equal((await overlay()).dragging, false);
  }
  assert.equal(await app.text('#toast'), '已还原 4 处，保存为 合同（还原）.docx');
});

pageTest('the pending file is opened at start and on every "open-file", switching to 脱敏', {
  answers: { take_pending_file: '/home/u/起诉状.docx' },
}, async (app) => {
  const d = deferred();
  assert.deepEqual(app.calls('open_path'), [{ cmd: 'open_path', args: { path: '/home/u/起诉状.docx' } }]);

  // Nothing pending: nothing opens.
  app.answer('take_pending_file', null);
  await app.emit('open-file');
  assert.equal(app.calls('take_pending_file').length, 2);
  assert.equal(app.calls('open_path').length, 1);

  // A hand-over while another view is shown; the open answers later.
  await app.click('.tab[data-view="batch"]');
  app.answer('take_pending_file', '/home/u/扫描件.pdf');
  app.answer('open_path', d.promise);
  await app.emit('open-file');
  assert.equal(await app.page.$eval('.tab.active', (n) => n.dataset.view), 'mask');
  assert.equal(await app.visible('#view-mask'), true);
  assert.deepEqual(app.calls('open_path').at(-1).args, { path: '/home/u/扫描件.pdf' });
  d.resolve({ name: '扫描件.pdf', kind: 'PDF', text: '甲方', converted_from: 'pdf', export_ext: 'docx', ocr: true, redactable: true, pages: [[595, 842]] });
  await app.settle();
  assert.equal(await app.text('#toast'), '文字识别完成，请在左侧核对识别结果');
});

pageTest('outside text stays text: file names, messages and model errors add no element', {
  answers: {
    status: { ...STATUS, model_error: HOSTILE },
    open_path: reject('Error: ' + HOSTILE),
    restore_path: { path: `/tmp/${HOSTILE}.docx`, count: 1 },
  },
}, async (app) => {
  const elements = () => app.page.evaluate(() => document.querySelectorAll('*').length);
  const start = await elements();

  await app.emit('drag-drop', { paths: [`/tmp/${HOSTILE}.docx`] });
  assert.equal(await app.text('#toast'), HOSTILE);
  await app.emit('clipboard-action', { ok: false, count: 0, message: HOSTILE });
  assert.equal(await app.text('#toast'), HOSTILE);
  await app.click('.tab[data-view="restore"]');
  await app.emit('drag-drop', { paths: [`/tmp/${HOSTILE}.docx`] });
  assert.equal(await app.text('#toast'), `已还原 1 处，保存为 ${HOSTILE}.docx`);
  await app.click('#modelPill');
  assert.equal(await app.text('#errText'), `澜栖文鉴 v0.9.2\n${HOSTILE}`);
  assert.equal(await app.page.$eval('#modelPill', (n) => n.title), `${HOSTILE}\n（点一下复制错误信息，发给客服）`);

  assert.equal(await elements(), start);
  assert.equal(await app.page.$$eval('img', (n) => n.length), 0);
});

pageTest('copying goes through the shell, and through the page\'s own clipboard when the shell refuses', {
  writeTextError: '剪贴板不可用',
}, async (app) => {
  await app.page.evaluate(() => copyText('[人名1]签字'));
  assert.deepEqual(app.writes, ['[人名1]签字']);
  assert.deepEqual(app.fallbackWrites, ['[人名1]签字']);
  app.writeTextError = null;
  await app.page.evaluate(() => copyText('第二次'));
  assert.deepEqual(app.writes, ['[人名1]签字', '第二次']);
  assert.deepEqual(app.fallbackWrites, ['[人名1]签字']);
});

pageTest('key names follow the platform: Ctrl on Linux, before and after the status arrives', {
  answers: { status: deferred() },
}, async (app) => {
  assert.deepEqual(await app.page.evaluate(() => [undoBtn.title, redoBtn.title]), ['撤销（Ctrl+Z）', '重做（Ctrl+Shift+Z）']);
  assert.equal(await app.text('#shortcutHint'), 'Ctrl+Alt+Z 剪贴板一键脱敏 · Ctrl+Alt+R 一键还原');
  assert.match(await app.page.$eval('#src', (n) => n.placeholder), /复制文字后按 Ctrl\+Alt\+Z，/);
  assert.doesNotMatch(await app.page.evaluate(() => document.body.innerText + undoBtn.title + redoBtn.title + src.placeholder), /[⌘⌥⇧]/);
});
