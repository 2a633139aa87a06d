// The restore view (a pasted reply restored in the page, places left as placeholders, copy,
// restoring a file) and the mapping view (table, save, import, clear).

import assert from 'node:assert/strict';
import { pageTest, reject } from './harness.mjs';

const HOSTILE = '<img src=x onerror=alert(1)>';

const places = (app) => app.page.$$eval('#restored .restored-val', (nodes) => nodes.map((n) => [n.textContent, n.className, n.title]));
const tableRows = (app) => app.page.$$eval('#mapTable tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));

async function reply(app, text) {
  await app.fill('#reply', text);
  await app.tick(200);
}

pageTest('restore: bracket variants, missing placeholders, places left as placeholders, copy', {
  answers: { mapping: [['[人名1]', '张三'], ['[机构2]', '云杉公司']] },
}, async (app, t) => {
  await app.click('.tab[data-view="restore"]');

  await t.test('one restore 200 ms after the last change; every bracket form finds the one key', async () => {
    await app.fill('#reply', '【人名1】与[ 人名 1 ]及[机构9]');
    await app.tick(199);
    assert.deepEqual(app.calls('mapping'), []);
    assert.equal(await app.text('#restored'), '还原结果会出现在这里。');
    await app.tick(1);
    assert.equal(app.calls('mapping').length, 1);
    assert.equal(await app.text('#restored'), '张三与张三及[机构9]');
    assert.deepEqual(await places(app), [
      ['张三', 'restored-val', '【人名1】，点击改回占位符'], ['张三', 'restored-val', '[ 人名 1 ]，点击改回占位符']]);
    assert.equal(await app.text('#restoreInfo'), '已还原 2 处，1 处在映射表里找不到');
    assert.equal(await app.page.locator('#copyRestored').isDisabled(), false);

    await reply(app, '［机构2］、【机构 2】和[机构2]');
    assert.equal(await app.text('#restored'), '云杉公司、云杉公司和云杉公司');
    assert.equal(await app.text('#restoreInfo'), '已还原 3 处');
  });

  await t.test('a click leaves a place as its placeholder; copying keeps it and restores the rest', async () => {
    await reply(app, '【人名1】与[ 人名 1 ]及[机构9]');
    await app.click('#restored .restored-val >> nth=0');
    assert.deepEqual((await places(app))[0], ['【人名1】', 'restored-val off', '点击还原']);
    assert.equal(await app.text('#restoreInfo'), '已还原 1 处，1 处保留占位符，1 处在映射表里找不到');
    await app.click('#copyRestored');
    assert.deepEqual(app.writes, ['【人名1】与张三及[机构9]']);
    assert.equal(await app.text('#toast'), '已复制（1 处保留占位符）');
    await app.screenshot('restore-one-left');

    await app.click('#restored .restored-val >> nth=0');
    await app.click('#copyRestored');
    assert.equal(app.writes.at(-1), '张三与张三及[机构9]');
    assert.equal(await app.text('#toast'), '已复制还原后的文本');
  });

  await t.test('editing the reply forgets the choices; a blank reply empties the result', async () => {
    await app.click('#restored .restored-val >> nth=1');
    await reply(app, '【人名1】与[ 人名 1 ]及[机构9]。');
    assert.equal(await app.text('#restoreInfo'), '已还原 2 处，1 处在映射表里找不到');
    await reply(app, '  \n');
    assert.equal(await app.text('#restored'), '还原结果会出现在这里。');
    assert.equal(await app.text('#restoreInfo'), '');
    assert.equal(await app.page.locator('#copyRestored').isDisabled(), true);
  });

  await t.test('a change without an input event is caught by the watcher', async () => {
    await app.page.evaluate(() => { document.getElementById('reply').value = '[机构2]'; });
    await app.tick(500 + 200);
    assert.equal(await app.text('#restored'), '云杉公司');
  });
});

pageTest('mapping view: table, save, import (the reply is restored again), clear; restoring a file', {
  answers: { mapping: [] },
}, async (app, t) => {
  const table = [];
  app.answer('mapping', () => structuredClone(table));

  await t.test('an empty table says so; the restore view counts the missing placeholder', async () => {
    await app.click('.tab[data-view="mapping"]');
    assert.deepEqual(await tableRows(app), [['还没有脱敏记录']]);
    await app.click('.tab[data-view="restore"]');
    await reply(app, '请联系[人名1]，抄送[机构2]。');
    assert.equal(await app.text('#restoreInfo'), '已还原 0 处，2 处在映射表里找不到');
  });

  await t.test('import: toast, table, status, and the reply restored again without typing', async () => {
    await app.click('.tab[data-view="mapping"]');
    app.answer('import_mapping', null);
    await app.click('#importMapBtn');
    assert.equal(await app.page.locator('#toast.show').count(), 0, 'a cancelled dialog shows nothing');
    table.push(['[人名1]', HOSTILE], ['[机构2]', '云杉公司']);
    app.answer('import_mapping', 2);
    const statusCalls = app.calls('status').length;
    await app.click('#importMapBtn');
    assert.equal(await app.text('#toast'), '已导入 2 条，可以还原以前的占位符了');
    assert.ok(app.calls('status').length > statusCalls);
    await app.tick(200);
    assert.equal(await app.text('#restored'), `请联系${HOSTILE}，抄送云杉公司。`);
    assert.equal(await app.text('#restoreInfo'), '已还原 2 处');
    assert.deepEqual(await tableRows(app), [['[人名1]', HOSTILE], ['[机构2]', '云杉公司']]);
    await app.screenshot('mapping-table');
    assert.equal(await app.page.$$eval('img', (n) => n.length), 0, 'originals stay text everywhere');
    app.answer('import_mapping', reject('Error: 这个映射表是空的'));
    await app.click('#importMapBtn');
    assert.equal(await app.text('#toast'), '这个映射表是空的');
  });

  await t.test('save: the file name in a toast, an error as it comes', async () => {
    app.answer('export_mapping', '/home/u/映射表-0302.json');
    await app.click('#exportMapBtn');
    assert.equal(await app.text('#toast'), '映射表已保存：映射表-0302.json');
    app.answer('export_mapping', reject('Error: 映射表是空的，没有可以保存的内容'));
    await app.click('#exportMapBtn');
    assert.equal(await app.text('#toast'), '映射表是空的，没有可以保存的内容');
  });

  await t.test('clear: "reset_session", the table empties, the masking view forgets own replacements', async () => {
    await app.page.evaluate(() => state.customs.set('Person\u0000张三', '原告甲'));
    app.answer('reset_session', () => { table.length = 0; return null; });
    await app.click('#resetBtn');
    assert.equal(app.calls('reset_session').length, 1);
    assert.deepEqual(await tableRows(app), [['还没有脱敏记录']]);
    assert.equal(await app.text('#toast'), '映射表已清空');
    assert.equal(await app.page.evaluate(() => state.customs.size), 0);
  });

  await t.test('restoring a file: the count and the written name; a refusal as it comes', async () => {
    await app.click('.tab[data-view="restore"]');
    app.answer('restore_file', { path: '/d/合同（还原）.docx', count: 4 });
    await app.click('#restoreFileBtn');
    assert.equal(await app.text('#toast'), '已还原 4 处，保存为 合同（还原）.docx');
    app.answer('restore_file', reject('这个文件里没有找到映射表里的占位符。映射表只在本次打开应用期间有效。'));
    await app.click('#restoreFileBtn');
    assert.equal(await app.text('#toast'), '这个文件里没有找到映射表里的占位符。映射表只在本次打开应用期间有效。');
  });
});
