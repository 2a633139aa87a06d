// The helpers every view builds on: kind tables, the placeholder pattern, code-point offsets,
// names and sizes, and the element builders that keep outside text as text.

import assert from 'node:assert/strict';
import { pageTest } from './harness.mjs';
import { KINDS } from './fixtures.mjs';

pageTest('shared helpers (one page, a subtest each)', async (app, t) => {
  await t.test('kind tables cover the 44 native kinds; unknown kinds draw as custom', async () => {
    const { labels, classes, options } = await app.page.evaluate((kinds) => ({
      labels: Object.keys(KIND_LABEL),
      classes: Object.fromEntries([...kinds, 'Nope'].map((k) => [k, kindClass(k)])),
      options: [...document.querySelectorAll('#markKind option')].map((o) => o.value),
    }), KINDS);
    assert.equal(labels.length, 44);
    assert.deepEqual([...labels].sort(), [...KINDS].sort());
    assert.deepEqual([...options].sort(), [...KINDS].sort(), 'the mark menu offers every kind once');
    assert.equal(labels[0] + labels[1] + labels.at(-1), 'PersonOrgBizRegNo');
    const want = {
      Person: 'k-person', Health: 'k-person', Org: 'k-org', Brand: 'k-org', Address: 'k-addr', Region: 'k-addr',
      Email: 'k-net', Account: 'k-net', Domain: 'k-net', Custom: 'k-custom', Nope: 'k-custom',
      Phone: 'k-num', Money: 'k-num', BizRegNo: 'k-num', LicensePlate: 'k-num',
    };
    for (const [kind, cls] of Object.entries(want)) assert.equal(classes[kind], cls, kind);
    assert.equal(Object.values(classes).filter((c) => c === 'k-num').length, 24);
  });

  await t.test('the placeholder pattern accepts the brackets and blanks people write back', async () => {
    const cases = [
      ['见[人名1]。', ['[人名1]']],
      ['【机构2】与［机构2］和[机构 2]', ['[机构2]', '[机构2]', '[机构2]']],
      ['[ Org 12 ]、【地址3]', ['[Org12]', '[地址3]']],
      ['[人名]、[12]、[人名1、人名1]、[人_名1]', []],
      ['[人名1][人名2]', ['[人名1]', '[人名2]']],
    ];
    for (const [text, want] of cases) {
      const got = await app.page.evaluate((t) => [...t.matchAll(PH_RE)].map(phKey), text);
      assert.deepEqual(got, want, text);
    }
  });

  await t.test('offsets convert between code points and the text box\'s UTF-16 units', async () => {
    // 𠀀 is one code point and two UTF-16 units.
    const text = 'a𠀀张三𠀀b';
    const cases = [[0, 0], [1, 1], [2, 3], [4, 5], [5, 7], [6, 8]];
    for (const [cp, unit] of cases) {
      const got = await app.page.evaluate(([t, c, u]) => [cpToUnit(t, c), unitToCp(t, u), codePoints(t).length], [text, cp, unit]);
      assert.deepEqual(got, [unit, cp, 6], `${cp}/${unit}`);
    }
  });

  await t.test('names and sizes as the views show them', async () => {
    const names = [
      ['/home/u/合同（脱敏）.docx', '合同（脱敏）.docx'],
      ['C:\\Users\\u\\报告.pdf', '报告.pdf'],
      ['/home/u/输出/', '输出'],
      ['单个.txt', '单个.txt'],
    ];
    for (const [p, want] of names) assert.equal(await app.page.evaluate((x) => baseName(x), p), want, p);
    const sizes = [[0, '1 KB'], [1023, '1 KB'], [1536, '2 KB'], [1048575, '1024 KB'], [1048576, '1.0 MB'], [5767168, '5.5 MB']];
    for (const [n, want] of sizes) assert.equal(await app.page.evaluate((x) => fmtSize(x), n), want, String(n));
  });

  await t.test('the element builders put outside text in as text', async () => {
    const hostile = '<img src=x onerror=alert(1)>';
    const got = await app.page.evaluate((h) => {
      const row = el('tr', { class: 'r', 'data-key': h, title: h },
        el('td', { text: h }), el('td', {}, h, 3, null, [chip('Org'), chip('Nope', h)]));
      const icon = svgEl('svg', { viewBox: '0 0 24 24' }, svgEl('path', { d: 'M4 4h16' }));
      const box = fill(document.createElement('div'), row, icon);
      return {
        imgs: box.querySelectorAll('img').length,
        key: row.dataset.key,
        title: row.title,
        cells: [...row.cells].map((c) => c.textContent),
        chips: [...row.querySelectorAll('.chip')].map((c) => c.className),
        svg: icon.namespaceURI + ' ' + icon.firstChild.getAttribute('d'),
      };
    }, hostile);
    assert.deepEqual(got, {
      imgs: 0,
      key: hostile,
      title: hostile,
      cells: [hostile, `${hostile}3机构${hostile}`],
      chips: ['chip k-org', 'chip k-custom'],
      svg: 'http://www.w3.org/2000/svg M4 4h16',
    });
  });
});
