// The masking view: detection while typing, the highlight view and its findings, manual marks,
// undo, copy, and opening, exporting and closing documents, against the fake bridge.

import assert from 'node:assert/strict';
import { pageTest, reject, deferred } from './harness.mjs';
import { STATUS } from './fixtures.mjs';
import { span, detected, preview, previewWith, typeText, findings, selectInSource } from './mask-fake.mjs';

const WORD = {
  name: '合同.docx', kind: 'Word', text: '甲方张三，乙方李四。', converted_from: null, export_ext: 'docx',
  ocr: false, redactable: false, pages: [],
};
const PDF = {
  name: '报告.pdf', kind: 'PDF', text: '报告人张三', converted_from: 'pdf', export_ext: 'docx',
  ocr: false, redactable: true, pages: [[595, 842]],
};

// Detection finds 张三 and 李四 as persons wherever they stand.
function detectNames({ text }) {
  const out = [];
  for (const word of ['张三', '李四']) {
    for (let n = 0; ; n++) {
      try { out.push(span(text, word, 'Person', 'Ner', n)); } catch { break; }
    }
  }
  return detected(text, ...out.sort((a, b) => a.start - b.start));
}

const outputs = (app) => app.page.evaluate(() => ['copyBtn', 'exportBtn', 'redactBtn']
  .map((id) => document.getElementById(id)).map((b) => (b.hidden ? 'hidden' : b.disabled ? 'off' : 'on')));

pageTest('typing runs one detection after 220 ms of quiet and drops answers for an older text', {
  answers: { detect: detectNames, preview },
}, async (app) => {
  await app.fill('#src', '张');
  await app.tick(100);
  await app.fill('#src', '张三');
  await app.tick(219);
  assert.deepEqual(app.calls('detect'), [], 'no detection before 220 ms of quiet');
  assert.equal(await app.text('#charCount'), '0 字');
  await app.tick(1);
  assert.deepEqual(app.calls('detect'), [{ cmd: 'detect', args: { text: '张三' } }]);
  const previews = app.calls('preview');
  assert.equal(previews.length, 1);
  assert.deepEqual(previews[0].args, { text: '张三', spans: [{ start: 0, end: 2, kind: 'Person', source: 'Ner' }] },
    'the preview gets the four fields of each span and nothing else');
  assert.equal(await app.text('#charCount'), '2 字');
  assert.deepEqual((await findings(app)).map((f) => [f.text, f.ph]), [['张三', '[人名1]']]);
  assert.equal(await app.text('#summary'), '共 1 处人名 1');

  // The watcher leaves a text alone once it is detected, and catches a change that raised no
  // input event (input methods, dictation).
  await app.tick(1500);
  assert.equal(app.calls('detect').length, 1);
  await app.page.evaluate(() => { document.getElementById('src').value = '李四'; });
  await app.tick(500 + 220);
  assert.deepEqual(app.calls('detect').map((c) => c.args.text), ['张三', '李四']);

  // An answer for 张三李四 arrives after the box changed to 李四: it is never drawn.
  const late = deferred();
  app.answer('detect', (args) => (args.text === '张三李四' ? late.promise : detectNames(args)));
  await app.fill('#src', '张三李四');
  await app.tick(220);
  await app.fill('#src', '李四');
  await app.tick(220);
  assert.deepEqual((await findings(app)).map((f) => f.text), ['李四']);
  late.resolve(detectNames({ text: '张三李四' }));
  await app.settle();
  assert.deepEqual((await findings(app)).map((f) => f.text), ['李四']);
  assert.deepEqual(app.calls('preview').map((c) => c.args.text), ['张三', '李四', '李四']);
  assert.deepEqual(await outputs(app), ['on', 'hidden', 'hidden']);
});

pageTest('findings: uncertain ones are kept until chosen, strict mode replaces them, clicks toggle', {
  answers: {
    detect: ({ text }) => detected(text, span(text, '张三', 'Person', 'Ner'), span(text, '云杉', 'Org', 'Unsure')),
    preview,
  },
}, async (app, t) => {
  await typeText(app, '张三在云杉工作');

  await t.test('an uncertain finding is drawn kept and dashed, and counted as pending', async () => {
    const [person, org] = await findings(app);
    assert.deepEqual(org.cls.split(' ').sort(), ['ent', 'k-org', 'kept', 'unsure']);
    assert.equal(org.title, '可能是机构，模型拿不准，请核对；点击替换');
    assert.equal(org.ph, '');
    assert.equal(person.title, '将替换为 [人名1]，点击改为保留原文');
    assert.equal(await app.text('#summary'), '共 1 处人名 11 处待确认');
    assert.equal(await app.page.locator('#summary .sum-pending').textContent(), '1 处待确认');
  });

  await t.test('a click on it replaces it: the preview gets it and the title says so', async () => {
    await app.click('#out .ent[data-key="3:5"]');
    assert.deepEqual(app.calls('preview').at(-1).args.spans, [
      { start: 0, end: 2, kind: 'Person', source: 'Ner' }, { start: 3, end: 5, kind: 'Org', source: 'Unsure' }]);
    const org = (await findings(app))[1];
    assert.equal(org.cls.includes('kept'), false);
    assert.equal(org.title, '模型拿不准，你选择了替换为 [机构1]；点击改为保留原文');
    assert.equal(await app.page.locator('#summary .sum-pending').count(), 0);
  });

  await t.test('strict mode governs uncertain findings by the kept set; both choices survive', async () => {
    await app.click('#out .ent[data-key="3:5"]');       // opt-in withdrawn
    await app.click('#out .ent[data-key="0:2"]');       // 张三 kept
    await app.page.evaluate(() => { state.strict = true; return updatePreview(); });
    await app.settle();
    let [person, org] = await findings(app);
    assert.ok(person.cls.includes('kept'));
    assert.ok(!org.cls.includes('kept'), 'strict mode replaces an uncertain finding nobody kept');
    assert.equal(org.title, '模型拿不准，严格模式下替换为 [机构1]；点击改为保留原文');
    await app.page.evaluate(() => { state.strict = false; return updatePreview(); });
    await app.settle();
    [person, org] = await findings(app);
    assert.ok(person.cls.includes('kept') && org.cls.includes('kept'), 'back to the per-finding choices');
  });

  await t.test('undo and redo walk the clicks back and forth; the keyboard works outside text boxes', async () => {
    assert.equal(await app.page.locator('#undoBtn').isDisabled(), false);
    await app.click('#undoBtn');
    assert.ok(!(await findings(app))[0].cls.includes('kept'), 'undo brings 张三 back');
    await app.page.locator('#out').click({ position: { x: 300, y: 200 } });
    await app.page.keyboard.press('Control+Shift+Z');
    await app.settle();
    assert.ok((await findings(app))[0].cls.includes('kept'), 'Ctrl+Shift+Z redoes');
    await app.page.keyboard.press('Control+z');
    await app.settle();
    assert.ok(!(await findings(app))[0].cls.includes('kept'), 'Ctrl+Z undoes');
    await app.page.keyboard.press('Meta+Shift+z');
    await app.settle();
    assert.ok((await findings(app))[0].cls.includes('kept'), 'the Command form redoes');
    await app.page.keyboard.press('Meta+z');
    await app.settle();
    assert.ok(!(await findings(app))[0].cls.includes('kept'), 'the Command form undoes');
    // Not while a dialog covers the view, and not in the editable source box, which keeps its
    // own undo.
    await app.page.evaluate(() => { document.getElementById('aboutModal').hidden = false; document.activeElement.blur(); });
    await app.page.keyboard.press('Control+Shift+Z');
    await app.settle();
    assert.ok(!(await findings(app))[0].cls.includes('kept'));
    await app.page.evaluate(() => { document.getElementById('aboutModal').hidden = true; });
    await app.page.focus('#src');
    await app.page.keyboard.press('Control+Shift+Z');
    await app.settle();
    assert.ok(!(await findings(app))[0].cls.includes('kept'));
  });

  await t.test('the masked mode shows the preview text as text', async () => {
    await app.click('.seg-btn[data-mode="masked"]');
    assert.equal(await app.text('#out'), '[人名1]在云杉工作');
    await app.click('.seg-btn[data-mode="highlight"]');
  });
});

pageTest('manual marks count code points past characters outside the BMP; undo stacks are capped and cleared', {
  answers: { detect: ({ text }) => detected(text, span(text, '甲乙', 'Person', 'Ner')), preview },
}, async (app, t) => {
  // 𠀀 takes two UTF-16 units in the box but one code point in every offset.
  const text = '𠀀丙丁，甲乙；𠀀丙丁𠀀丙丁';
  await typeText(app, text);

  await t.test('"所有相同处" marks every occurrence at code-point offsets and says how many', async () => {
    await app.page.selectOption('#markKind', 'Org');
    await selectInSource(app, 8, 10);   // the second 丙丁
    await app.click('#markBtn');
    const marks = await app.page.evaluate(() => state.manual.map((m) => [m.start, m.end, m.kind, m.source, m.text]));
    assert.deepEqual(marks, [[8, 10, 'Org', 'Dict', '丙丁'], [1, 3, 'Org', 'Dict', '丙丁'], [11, 13, 'Org', 'Dict', '丙丁']]);
    assert.equal(await app.text('#toast'), '已标记 3 处「丙丁」');
    const drawn = await findings(app);
    assert.deepEqual(drawn.filter((f) => f.manual === '1').map((f) => [f.key, f.text]),
      [['1:3', '丙丁'], ['8:10', '丙丁'], ['11:13', '丙丁']]);
    assert.deepEqual(app.calls('preview').at(-1).args.spans.map((s) => s.source), ['Dict', 'Ner', 'Dict', 'Dict']);
  });

  await t.test('a mark over a detected finding hides it; removing the mark brings it back', async () => {
    await app.page.uncheck('#markAll');
    await selectInSource(app, 4, 6);   // 甲乙, found by detection
    await app.click('#markBtn');
    let drawn = await findings(app);
    assert.deepEqual(drawn.filter((f) => f.key === '4:6').map((f) => f.manual), ['1']);
    await app.click('#out .ent[data-key="4:6"]');
    drawn = await findings(app);
    assert.deepEqual(drawn.filter((f) => f.key === '4:6').map((f) => f.manual), ['0']);
  });

  await t.test('empty and blank selections are refused with a message', async () => {
    await selectInSource(app, 2, 2);
    await app.click('#markBtn');
    assert.equal(await app.text('#toast'), '先在左边选中要隐藏的文字');
    await app.fill('#src', text + '  ');
    await app.tick(220);
    await selectInSource(app, 13, 15);
    await app.click('#markBtn');
    assert.equal(await app.text('#toast'), '选中的是空白');
  });

  await t.test('the undo stack holds at most 100 steps; a blank text clears both stacks', async () => {
    const depth = await app.page.evaluate(() => {
      for (let i = 0; i < 120; i++) snapshot();
      return state.undo.length;
    });
    assert.equal(depth, 100);
    await app.click('#clearBtn');
    await app.tick(220);
    assert.equal(await app.page.locator('#undoBtn').isDisabled(), true);
    assert.equal(await app.page.evaluate(() => state.manual.length + state.undo.length), 0);
    assert.equal(await app.text('#out'), '识别出的敏感信息会在这里高亮。点击某一处可以改为保留原文。');
    assert.equal(await app.text('#summary'), '');
    assert.equal(await app.page.locator('#copyBtn').isDisabled(), true);
  });
});

pageTest('copy commits the active spans, writes the answer and refreshes the status', {
  answers: { detect: detectNames, preview, commit: '[人名1]和[人名2]' },
}, async (app) => {
  await typeText(app, '张三和李四');
  const before = app.commands().length;
  await app.click('#copyBtn');
  const after = app.commands().slice(before);
  assert.deepEqual(after.slice(0, 2), ['commit', 'status']);
  assert.deepEqual(app.calls('commit')[0].args, {
    text: '张三和李四',
    spans: [{ start: 0, end: 2, kind: 'Person', source: 'Ner' }, { start: 3, end: 5, kind: 'Person', source: 'Ner' }],
  });
  assert.deepEqual(app.writes, ['[人名1]和[人名2]']);
  assert.equal(await app.text('#toast'), '已复制脱敏文本（2 处），可以粘贴给 AI 了');
  assert.equal(after.at(-1), 'preview', 'the preview follows the new numbers');
});

pageTest('copy and export stay off until the current text has its detection answer', {
  answers: { detect: detectNames, preview },
}, async (app, t) => {
  await t.test('after a failed detection of a changed text', async () => {
    await typeText(app, '张三');
    assert.deepEqual(await outputs(app), ['on', 'hidden', 'hidden']);
    app.answer('detect', reject('模型出错'));
    await app.fill('#src', '张三和李四');
    assert.deepEqual(await outputs(app), ['off', 'hidden', 'hidden'], 'off as soon as the text changes');
    await app.tick(220);
    assert.deepEqual(await outputs(app), ['off', 'hidden', 'hidden'], 'still off: the spans are those of 张三');
    await app.page.evaluate(() => document.getElementById('copyBtn').click());   // even a forced click
    await app.settle();
    assert.deepEqual(app.calls('commit'), []);
    app.answer('detect', detectNames);
    await app.fill('#src', '张三和李四。');
    await app.tick(220);
    assert.deepEqual(await outputs(app), ['on', 'hidden', 'hidden']);
  });

  await t.test('between opening a document and its first answer', async () => {
    const answer = deferred();
    app.answer('detect', () => answer.promise);
    app.answer('open_file', WORD);
    app.answer('export_file', { path: '/d/合同（脱敏）.docx', count: 3 });
    await app.click('#openFileBtn');
    assert.deepEqual(await outputs(app), ['off', 'off', 'hidden']);
    assert.equal(await app.page.locator('#exportBtn').isVisible(), true);
    await app.tick(220);
    assert.equal(app.calls('detect').at(-1).args.text, WORD.text);
    await app.page.evaluate(() => document.getElementById('exportBtn').click());
    await app.settle();
    assert.deepEqual(app.calls('export_file'), [], 'no export of an undetected text');
    answer.resolve(detectNames({ text: WORD.text }));
    await app.settle();
    assert.deepEqual(await outputs(app), ['on', 'on', 'hidden']);
    await app.click('#exportBtn');
    assert.equal(app.calls('export_file')[0].args.spans.length, 2);
  });
});

pageTest('documents: drop, file bar per kind, export, close, edit as text, sample', {
  answers: { detect: detectNames, preview, open_path: WORD },
}, async (app, t) => {
  await t.test('a drop of two files opens only the first; a Word document is read-only with export', async () => {
    await app.emit('drag-drop', { paths: ['/d/合同.docx', '/d/b.docx'] });
    assert.deepEqual(app.calls('open_path'), [{ cmd: 'open_path', args: { path: '/d/合同.docx' } }]);
    assert.deepEqual(app.calls('batch_expand'), []);
    assert.equal(await app.visible('#fileBar'), true);
    assert.equal(await app.text('#fileName'), '合同.docx');
    assert.equal(await app.text('#fileKind'), 'Word');
    assert.equal(await app.text('#fileNote'), '');
    assert.equal(await app.page.locator('#src').inputValue(), WORD.text);
    assert.equal(await app.page.evaluate(() => document.getElementById('src').readOnly), true);
    assert.equal(await app.page.evaluate(() => document.body.classList.contains('has-file')), true);
    assert.deepEqual([await app.visible('#exportBtn'), await app.visible('#redactBtn')], [true, false]);
    await app.tick(220);
    assert.deepEqual(await outputs(app), ['on', 'on', 'hidden']);
  });

  await t.test('export: a toast with the count and the file name; a cancelled dialog shows nothing', async () => {
    app.answer('export_file', { path: '/d/合同（脱敏）.docx', count: 3 });
    await app.click('#exportBtn');
    assert.equal(await app.text('#toast'), '已导出脱敏文件（3 处）：合同（脱敏）.docx');
    assert.deepEqual(app.calls('export_file')[0].args, { spans: [
      { start: 2, end: 4, kind: 'Person', source: 'Ner' }, { start: 7, end: 9, kind: 'Person', source: 'Ner' }] });
    await app.tick(3000);
    app.answer('export_file', null);
    await app.click('#exportBtn');
    assert.equal(await app.page.locator('#toast.show').count(), 0);
    app.answer('export_file', reject('Error: 保存失败：磁盘已满'));
    await app.click('#exportBtn');
    assert.equal(await app.text('#toast'), '保存失败：磁盘已满');
  });

  await t.test('the note per kind; a PDF with a text layer offers the blacked-out PDF', async () => {
    const cases = [
      [{ ...WORD, kind: 'PDF', converted_from: 'pdf', ocr: true, redactable: true, pages: [] },
        '扫描件 / 图片：文字是识别出来的，可能有错字，请重点核对；将导出为 .docx', '导出涂黑版'],
      [{ ...WORD, converted_from: 'doc' }, '旧版 .doc，将导出为 .docx（保留文字和表格，不保留字体和版式）', null],
      [{ ...WORD, kind: 'PDF', converted_from: 'pdf', redactable: false },
        'PDF 将导出为 .docx（只保留文字，不保留版式；也可以直接复制脱敏文本）', null],
      [PDF, 'PDF：「导出涂黑 PDF」版式和原件一样、原文字层整个去掉（不能还原）；「导出脱敏文件」导出为 .docx', '导出涂黑 PDF'],
    ];
    for (const [info, note, redact] of cases) {
      app.answer('open_path', info);
      await app.page.evaluate(() => openFile('/d/x'));
      await app.settle();
      assert.equal(await app.text('#fileNote'), note);
      assert.equal(await app.visible('#redactBtn'), redact !== null, note);
      if (redact) assert.equal(await app.text('#redactBtn'), redact);
    }
  });

  await t.test('a failed open keeps the open document', async () => {
    app.answer('open_path', reject('Error: 不支持的文件类型：.zip'));
    await app.emit('drag-drop', { paths: ['/d/a.zip'] });
    assert.equal(await app.text('#toast'), '不支持的文件类型：.zip');
    assert.equal(await app.text('#fileName'), '报告.pdf');
  });

  await t.test('"改文字" keeps the text editable, copy only', async () => {
    await app.tick(220);
    const closes = app.calls('close_file').length;
    await app.click('#editTextBtn');
    assert.equal(app.calls('close_file').length, closes + 1);
    assert.equal(await app.page.locator('#src').inputValue(), PDF.text);
    assert.equal(await app.page.evaluate(() => document.activeElement.id + ':' + document.getElementById('src').readOnly), 'src:false');
    assert.equal(await app.visible('#fileBar'), false);
    assert.deepEqual(await outputs(app), ['on', 'hidden', 'hidden']);
    assert.equal(await app.text('#toast'), '已转成可以编辑的文字：改完直接复制脱敏文本即可（不能再导出原格式的文件）');
  });

  await t.test('"示例" closes an open document first; "清空" with a document only closes it', async () => {
    app.answer('open_path', WORD);
    await app.page.evaluate(() => openFile('/d/x'));
    await app.settle();
    const closes = app.calls('close_file').length;
    await app.click('#sampleBtn');
    assert.equal(app.calls('close_file').length, closes + 1);
    assert.equal(await app.visible('#fileBar'), false);
    assert.match(await app.page.locator('#src').inputValue(), /示例/);
    await app.tick(220);
    await app.page.evaluate(() => openFile('/d/x'));
    await app.settle();
    await app.click('#clearBtn');
    assert.equal(app.calls('close_file').length, closes + 2);
    assert.equal(await app.page.locator('#src').inputValue(), '');
    assert.equal(await app.page.evaluate(() => document.body.classList.contains('has-file')), false);
  });
});

pageTest('recognition progress toasts and the toast after a scan was read', {
  answers: { detect: [], preview, open_file: { ...PDF, ocr: true } },
}, async (app) => {
  await app.emit('ocr-progress', [2, 3]);
  assert.equal(await app.text('#toast'), '正在识别扫描件：第 2 / 3 页…');
  await app.tick(59999);
  assert.equal(await app.page.locator('#toast.show').count(), 1, 'shown for 60 s');
  await app.emit('ocr-progress', [1, 1]);
  assert.equal(await app.text('#toast'), '正在识别图片里的文字…');
  await app.click('#openFileBtn');
  assert.equal(await app.text('#toast'), '文字识别完成，请在左侧核对识别结果');
});

pageTest('outside text stays text: document text, findings, file names', {
  answers: {
    detect: ({ text }) => detected(text, span(text, '张三', 'Person', 'Ner')),
    preview: previewWith(new Map([['Person\u0000张三', '<b>甲</b>']])),
    open_path: { ...WORD, name: '<img src=x onerror=alert(1)>.docx', text: '<img src=x>张三' },
  },
}, async (app) => {
  await app.emit('drag-drop', { paths: ['/d/x.docx'] });
  await app.tick(220);
  assert.equal(await app.text('#out'), '<img src=x>张三<b>甲</b>');
  assert.equal(await app.text('#fileName'), '<img src=x onerror=alert(1)>.docx');
  assert.equal(await app.page.locator('img, #out b').count(), 0);
  await app.click('.seg-btn[data-mode="masked"]');
  assert.equal(await app.text('#out'), '<img src=x><b>甲</b>');
  await app.click('.seg-btn[data-mode="list"]');
  assert.equal(await app.page.locator('img').count(), 0);
  assert.deepEqual([await app.text('.rv-text'), await app.text('.rv-edit')], ['张三', '<b>甲</b>']);
});

pageTest('screenshot: the masking view with findings', {
  answers: {
    detect: ({ text }) => {
      const words = [['杭州澜舟信息科技有限公司', 'Org', 'Ner'], ['王晓东', 'Person', 'Ner'], ['138 1234 5678', 'Phone', 'Rule'],
        ['李梅', 'Person', 'Unsure'], ['杭州市西湖区文三路 398 号 5 幢 1203 室', 'Address', 'Ner'], ['12.5 万元', 'Money', 'Rule']];
      return detected(text, ...words.map(([w, k, s]) => span(text, w, k, s)).sort((a, b) => a.start - b.start));
    },
    preview,
    status: { version: '0.9.2', shortcuts: ['Ctrl+Alt+Z', 'Ctrl+Alt+R'], model_ready: true, model_error: null, mapping_count: 0 },
  },
}, async (app) => {
  await app.click('#sampleBtn');
  await app.tick(220);
  await app.click('#out .ent[data-key]');   // keep the company
  assert.equal(await app.page.locator('#out .ent').count(), 6);
  await app.screenshot('mask-findings');
});

pageTest('screenshot: a document in the smallest window, with the file bar and the list', {
  viewport: { width: 900, height: 600 },
  answers: {
    detect: detectNames, preview,
    open_path: { ...WORD, name: '二〇二五年度房屋租赁合同（最终签署版）.doc', converted_from: 'doc',
      text: '出租方张三，承租方李四。\n\n'.repeat(8) },
  },
}, async (app) => {
  await app.emit('drag-drop', { paths: ['/d/合同.doc'] });
  await app.tick(220);
  await app.screenshot('mask-document-small');
  const overflow = await app.page.evaluate(() => ['.file-bar', '.pane-out .pane-foot', '.pane-out .pane-head']
    .map((s) => document.querySelector(s)).filter((n) => n.scrollWidth > n.clientWidth + 1).map((n) => n.className));
  assert.deepEqual(overflow, []);
  await app.click('.seg-btn[data-mode="list"]');
  await app.screenshot('review-list-small');
});

pageTest('a mapping table changed outside the page (clipboard shortcut) refreshes the placeholders shown', {
  answers: { detect: detectNames },
}, async (app) => {
  // The clipboard shortcut gave 张三 the first number; the page's next preview numbers 李四 after it.
  const taken = new Map();
  app.answer('preview', previewWith(taken));
  await typeText(app, '李四见张三');
  assert.deepEqual((await findings(app)).map((f) => f.ph), ['[人名1]', '[人名2]']);
  taken.set('Person\u0000李四', '[人名2]').set('Person\u0000张三', '[人名1]');
  app.answer('status', { ...STATUS, mapping_count: 2 });
  await app.emit('clipboard-action', { ok: true, count: 1, message: '已脱敏 1 处，直接粘贴即可' });
  assert.deepEqual((await findings(app)).map((f) => f.ph), ['[人名2]', '[人名1]']);
  const previews = app.calls('preview').length;
  await app.tick(3000);   // the same count again: nothing to refresh
  assert.equal(app.calls('preview').length, previews);
});
