// The review list (清单): findings grouped by kind and text, switched per group and per
// category, own replacement texts, the whitelist, and jumping to each occurrence.

import assert from 'node:assert/strict';
import { pageTest, reject } from './harness.mjs';
import { SETTINGS } from './fixtures.mjs';
import { span, detected, previewWith, typeText, selectInSource } from './mask-fake.mjs';

// 张三 three times, 李四 once, an uncertain 王五, the company twice, a phone number; each line long
// enough that jumping has somewhere to scroll to.
const FILLER = '这是一段用来撑开篇幅的说明文字。'.repeat(12);
const TEXT = [
  `张三与云杉公司签约，电话 13812345678。${FILLER}`,
  `王五代表云杉公司出席。${FILLER}`,
  `张三确认收款，李四见证。${FILLER}`,
  `张三签字。`,
].join('\n\n');

function detectAll({ text }) {
  const found = [];
  const add = (word, kind, source) => {
    for (let n = 0; ; n++) {
      try { found.push(span(text, word, kind, source, n)); } catch { return; }
    }
  };
  add('张三', 'Person', 'Ner');
  add('李四', 'Person', 'Dict');
  add('王五', 'Person', 'Unsure');
  add('云杉公司', 'Org', 'Ner');
  add('13812345678', 'Phone', 'Rule');
  // The whitelist removes findings of its words.
  const white = (currentWhitelist.value ?? '').split('\n').filter(Boolean);
  return detected(text, ...found.filter((s) => !white.includes(Array.from(text).slice(s.start, s.end).join('')))
    .sort((a, b) => a.start - b.start));
}
const currentWhitelist = { value: '' };

const rows = (app) => app.page.$$eval('#out tr', (trs) => trs.slice(1).map((tr) => (tr.dataset.kind
  ? `# ${tr.textContent}`
  : [...tr.cells].map((c) => c.textContent).join(' | ') + (tr.className ? ` (${tr.className})` : ''))));

const row = (app, text) => app.page.locator('#out tr[data-i]').filter({ has: app.page.locator('.rv-text', { hasText: text }) });

pageTest('review list: groups, switches, replacements, whitelist and jumps', {
  answers: { detect: detectAll },
}, async (app, t) => {
  const customs = new Map();
  app.answer('preview', previewWith(customs));
  app.answer('set_replacement', ({ kind, original, replacement }) => {
    if (replacement) customs.set(kind + '\u0000' + original, replacement);
    else customs.delete(kind + '\u0000' + original);
    return null;
  });
  await typeText(app, TEXT);
  await app.click('#out .ent[data-key="0:2"]');   // keep the first 张三
  await app.click('.seg-btn[data-mode="list"]');

  await t.test('one row per kind and text, in kind order, pending first, with counts and sources', async () => {
    assert.deepEqual(await rows(app), [
      '# 人名3 项 · 5 处，替换 3 处全部替换全部保留',
      '王五 | 人名 | 1 处 | 拿不准 | 待确认 | 替换加入白名单 (off pending)',
      '张三 | 人名 | 2/3 处 | 模型 | [人名1] | 保留原文加入白名单',
      '李四 | 人名 | 1 处 | 名录 | [人名2] | 保留原文加入白名单',
      '# 机构1 项 · 2 处，替换 2 处全部替换全部保留',
      '云杉公司 | 机构 | 2 处 | 模型 | [机构1] | 保留原文加入白名单',
      '# 手机号1 项 · 1 处，替换 1 处全部替换全部保留',
      '13812345678 | 手机号 | 1 处 | 规则 | [手机号1] | 保留原文加入白名单',
    ]);
    assert.equal(await app.text('.rv-totals'), '共 5 项 · 8 处 · 3 个类别；替换 6 处，保留原文 2 处（其中 1 项待确认）');
    const disabled = await app.page.$$eval('.rv-cat button', (bs) => bs.map((b) => `${b.dataset.act}:${b.disabled}`));
    assert.deepEqual(disabled, ['cat-on:false', 'cat-off:false', 'cat-on:true', 'cat-off:false', 'cat-on:true', 'cat-off:false']);
  });

  await t.test('"保留原文" keeps every occurrence, "替换" then replaces every one', async () => {
    await row(app, '张三').locator('[data-act="toggle"]').click();
    await app.settle();
    assert.equal(await row(app, '张三').getAttribute('class'), 'off');
    assert.equal(await row(app, '张三').locator('.rv-count').textContent(), '3 处');
    assert.equal(app.calls('preview').at(-1).args.spans.filter((s) => s.kind === 'Person').length, 1);
    await row(app, '张三').locator('[data-act="toggle"]').click();
    await app.settle();
    assert.equal(await row(app, '张三').locator('.rv-count').textContent(), '3 处');
    assert.equal(app.calls('preview').at(-1).args.spans.filter((s) => s.kind === 'Person').length, 4);
  });

  await t.test('a category switched off takes its manual marks away; undo brings them back', async () => {
    await app.click('.seg-btn[data-mode="highlight"]');
    await app.page.selectOption('#markKind', 'Org');
    const at = Array.from(TEXT).join('').indexOf('签约');
    await selectInSource(app, at, at + 2);
    await app.click('#markBtn');
    await app.click('.seg-btn[data-mode="list"]');
    assert.equal(await row(app, '签约').locator('.rv-src').textContent(), '手动');
    await app.click('.rv-cat[data-kind="Org"] [data-act="cat-off"]');
    assert.equal(await row(app, '签约').count(), 0, 'the manual mark is gone');
    assert.equal(await row(app, '云杉公司').getAttribute('class'), 'off');
    assert.equal(await app.page.locator('.rv-cat[data-kind="Org"] [data-act="cat-off"]').isDisabled(), true);
    await app.click('#undoBtn');
    assert.equal(await row(app, '签约').count(), 1);
    assert.equal(await row(app, '云杉公司').getAttribute('class'), null);
    assert.equal(await app.page.locator('.rv-cat[data-kind="Org"] [data-act="cat-on"]').isDisabled(), true);
    await app.click('.rv-cat[data-kind="Person"] [data-act="cat-on"]');
    assert.equal(await row(app, '王五').getAttribute('class'), null, 'the uncertain one is opted in');
    await app.click('#undoBtn');

    // A failed preview leaves the list as drawn; a switch still acts on the spans as they are.
    app.answer('preview', reject('预览失败'));
    const depth = await app.page.evaluate(() => state.undo.length);
    await row(app, '签约').locator('[data-act="toggle"]').click();
    await app.settle();
    await row(app, '签约').locator('[data-act="toggle"]').click();
    await app.settle();
    assert.deepEqual(await app.page.evaluate(() => [state.manual.length, state.kept.size, state.undo.length]), [0, 0, depth + 1],
      'the mark is removed once, not turned into a kept finding by the second click');
    app.answer('preview', previewWith(customs));
    await app.click('#undoBtn');
    assert.equal(await row(app, '签约').count(), 1);
  });

  await t.test('an own replacement: Enter saves, a bracket is warned about, Escape cancels, empty resets', async () => {
    await row(app, '李四').locator('[data-act="edit"]').click();
    const input = app.page.locator('.rv-input');
    assert.equal(await input.inputValue(), '[人名2]');
    assert.equal(await input.getAttribute('placeholder'), '留空 = 自动生成');
    assert.equal(await input.evaluate((n) => n === document.activeElement && n.selectionEnd - n.selectionStart), 5);
    await input.fill('【甲】');
    await input.press('Enter');
    await app.settle();
    assert.deepEqual(app.calls('set_replacement'), [
      { cmd: 'set_replacement', args: { kind: 'Person', original: '李四', replacement: '【甲】' } }]);
    assert.equal(await app.text('#toast'), '替换文字不要用方括号开头，以免和自动编号的占位符混淆');
    assert.equal(await row(app, '李四').locator('.rv-repl').textContent(), '【甲】已改');
    assert.equal(await row(app, '李四').locator('.rv-edit.custom').count(), 1);

    await row(app, '李四').locator('[data-act="edit"]').click();
    assert.equal(await app.page.locator('.rv-input').inputValue(), '【甲】');
    await app.page.locator('.rv-input').fill('原告甲');
    await app.page.locator('.rv-input').press('Escape');
    await app.settle();
    assert.equal(app.calls('set_replacement').length, 1, 'Escape saves nothing, and the redraw\'s blur neither');

    await row(app, '李四').locator('[data-act="edit"]').click();
    await app.page.locator('.rv-input').fill('  ');
    await app.page.locator('#out .rv-totals').click();    // leaving the input saves
    await app.settle();
    assert.deepEqual(app.calls('set_replacement').at(-1).args, { kind: 'Person', original: '李四', replacement: '' });
    assert.equal(await row(app, '李四').locator('.rv-repl').textContent(), '[人名2]');

    app.answer('set_replacement', reject('Error: 替换文字太长'));
    await row(app, '李四').locator('[data-act="edit"]').click();
    await app.page.locator('.rv-input').fill('原告甲');
    await app.page.locator('.rv-input').press('Enter');
    await app.settle();
    assert.equal(await app.text('#toast'), '替换文字太长');
    assert.equal(await row(app, '李四').locator('.rv-repl').textContent(), '[人名2]');
  });

  await t.test('jumps visit the occurrences in order and start over', async () => {
    const seen = [];
    for (let i = 0; i < 4; i++) {
      await app.click('.seg-btn[data-mode="list"]');
      await row(app, '张三').locator('[data-act="jump"]').click();
      await app.settle();
      seen.push(await app.page.evaluate(() => {
        const src = document.getElementById('src');
        const flash = document.querySelector('#out .ent.flash');
        const out = document.getElementById('out');
        const r = flash.getBoundingClientRect();
        const box = out.getBoundingClientRect();
        // In the middle of the pane, unless the pane cannot scroll that far.
        const atEnd = out.scrollTop === 0 || out.scrollTop + out.clientHeight >= out.scrollHeight - 1;
        const middle = Math.abs(r.top + r.height / 2 - (box.top + box.height / 2)) < 40 || atEnd;
        // The selected line stands about in the middle of the source box too.
        const line = lineTop(src, src.selectionStart) - src.scrollTop;
        const srcMiddle = Math.abs(line - src.clientHeight / 2) < 40 || src.scrollTop === 0
          || src.scrollTop + src.clientHeight >= src.scrollHeight - 1;
        return `${flash.dataset.key} ${src.value.slice(src.selectionStart, src.selectionEnd)} ${document.activeElement.id} ${middle} ${srcMiddle}`;
      }));
    }
    const keys = ['张三', '张三', '张三'].map((w, n) => span(TEXT, w, 'Person', 'Ner', n)).map((s) => `${s.start}:${s.end}`);
    assert.deepEqual(seen, [...keys, keys[0]].map((k) => `${k} 张三 src true true`));
    assert.equal(await app.page.evaluate(() => document.querySelector('.seg-btn.active').dataset.mode), 'highlight');
    // The measured lines agree with the box's own layout: the last line ends where the box's
    // content ends.
    const gap = await app.page.evaluate(() => {
      const src = document.getElementById('src');
      const st = getComputedStyle(src);
      return lineTop(src, src.value.length) + parseFloat(st.lineHeight) + parseFloat(st.paddingTop)
        + parseFloat(st.paddingBottom) - src.scrollHeight;
    });
    assert.ok(Math.abs(gap) < 10, `measured lines are off by ${gap} px`);   // a line is 26 px
    await app.tick(1600);
    assert.equal(await app.page.locator('#out .ent.flash').count(), 0);
  });

  await t.test('the whitelist: saved settings gain the word once, the finding goes, the manual mark stays', async () => {
    await app.click('.seg-btn[data-mode="list"]');
    app.answer('get_settings', { ...SETTINGS, whitelist: '甲公司\n\n  乙 \n' });
    app.answer('save_settings', ({ settings }) => {
      currentWhitelist.value = settings.whitelist;
      return null;
    });
    await row(app, '云杉公司').locator('[data-act="white"]').click();
    await app.settle();
    assert.deepEqual(app.calls('save_settings').at(-1).args.settings, { ...SETTINGS, whitelist: '甲公司\n乙\n云杉公司' });
    assert.equal(await app.text('#toast'), '「云杉公司」已加入白名单，以后不再替换（可在「识别设置」里删除）');
    assert.equal(await app.page.evaluate(() => SET.st.whitelist), '甲公司\n乙\n云杉公司');
    await app.tick(220);
    assert.equal(await row(app, '云杉公司').count(), 0);
    assert.equal(await row(app, '签约').count(), 1);
    await app.screenshot('review-list');
  });
});

pageTest('review list without findings says so', { answers: { detect: [], preview: previewWith(new Map()) } }, async (app) => {
  await typeText(app, '今天天气很好');
  await app.click('.seg-btn[data-mode="list"]');
  assert.equal(await app.text('#out'), '没有识别到敏感信息。');
  assert.equal(await app.text('#summary'), '未发现需要脱敏的内容');
});
