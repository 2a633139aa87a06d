// The page views of paged documents: lazily loaded page pictures in both panes, boxes over the
// findings, seals and QR codes, boxes drawn by hand, the hover tip, the blacked-out export, and
// the two panes scrolling together.

import assert from 'node:assert/strict';
import { pageTest, reject, deferred } from './harness.mjs';
import { span, detected, preview } from './mask-fake.mjs';

const PAGES = 50;
const TEXT = '报告人张三，电话13812345678。审核王五。页眉李四';
const DOC = {
  name: '年报.pdf', kind: 'PDF', text: TEXT, converted_from: 'pdf', export_ext: 'docx', ocr: false,
  redactable: true, pages: Array.from({ length: PAGES }, () => [595, 842]),
};

// Where the findings stand on the pages (fractions of the page). 李四 stands in a header that
// has no place on the pages; the phone number has a second piece on a page the document lacks.
const PLACES = {
  张三: [[0, [0.18655, 0.13658, 0.2437, 0.15914]]],
  13812345678: [[0, [0.329, 0.13658, 0.5026, 0.15914]], [99, [0.1, 0.1, 0.2, 0.2]]],
  王五: [[30, [0.158, 0.2078, 0.215, 0.2304]]],
  李四: [],
};
const SEAL = [0.62, 0.7, 0.86, 0.87];

function detectAll({ text }) {
  return detected(text, span(text, '张三', 'Person', 'Ner'), span(text, '13812345678', 'Phone'),
    span(text, '王五', 'Person', 'Unsure'), span(text, '李四', 'Person', 'Ner'));
}

function spanBoxes({ ranges }) {
  const chars = Array.from(TEXT);
  return ranges.map(([s, e]) => PLACES[chars.slice(s, e).join('')] ?? []);
}

// A page picture that looks like a page of a report (for the screenshots).
function picture({ page }) {
  const lines = [`第 ${page + 1} 页`, '报告人张三，电话13812345678。', '本年度经营情况如下：', '审核王五。']
    .map((t, i) => `<text x="60" y="${100 + i * 30}" font-size="17" fill="#222">${t}</text>`).join('');
  const bars = Array.from({ length: 14 }, (_, i) => `<rect x="60" y="${250 + i * 26}" width="${420 - (i % 4) * 50}" height="8" fill="#ddd"/>`).join('');
  const seal = page === 0 ? '<circle cx="430" cy="660" r="62" fill="none" stroke="#d33" stroke-width="5"/>' : '';
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="595" height="842"><rect width="595" height="842" fill="#fff"/>${lines}${bars}${seal}</svg>`;
  return 'data:image/svg+xml;base64,' + Buffer.from(svg).toString('base64');
}

const ANSWERS = {
  open_path: DOC, detect: detectAll, preview, page_image: picture, span_boxes: spanBoxes,
  auto_boxes: ({ page }) => (page === 0 ? [['印章', SEAL]] : []),
};

// Waits for the browser to draw a few frames (scroll events and visibility changes are delivered
// with them, whatever the page's clock does), then until the page is idle.
async function frames(app, n = 3) {
  for (let i = 0; i < n; i++) {
    await app.page.evaluate(() => new Promise((resolve) => {
      const probe = new IntersectionObserver(() => { probe.disconnect(); resolve(); });
      probe.observe(document.body);
    }));
  }
  await app.settle();
}

async function openDoc(app) {
  await app.emit('drag-drop', { paths: ['/d/年报.pdf'] });
  await app.tick(220);
  await frames(app);
}

// Pages of both lists that lie within 600 px of their list's visible area.
const nearPages = (app) => app.page.evaluate(() => {
  const near = new Set();
  for (const list of [document.getElementById('out'), document.getElementById('srcPages')]) {
    if (list.hidden || !list.querySelector('.pg')) continue;
    const view = list.getBoundingClientRect();
    for (const pg of list.querySelectorAll('.pg')) {
      const r = pg.getBoundingClientRect();
      if (r.bottom >= view.top - 600 && r.top <= view.bottom + 600) near.add(Number(pg.dataset.p));
    }
  }
  return [...near].sort((a, b) => a - b);
});

const requested = (app) => app.calls('page_image').map((c) => c.args.page);

const boxes = (app) => app.page.$$eval('#out .pg-box', (nodes) => nodes.map((n) => ({
  page: Number(n.closest('.pg').dataset.p), cls: n.className, key: n.dataset.key ?? null, text: n.textContent,
  title: n.title, at: [n.style.left, n.style.top, n.style.width, n.style.height],
})));

const scrollTops = (app) => app.page.evaluate(() => ['out', 'srcPages'].map((id) => document.getElementById(id).scrollTop));

// The page and the fraction of it at a list's visible top edge (below the bar of the result list).
const topPlace = (app, id) => app.page.evaluate((listId) => {
  const list = document.getElementById(listId);
  const bar = list.querySelector(':scope > .pg-bar');
  const edge = list.getBoundingClientRect().top + (bar ? bar.offsetHeight : 0);
  const pg = [...list.querySelectorAll('.pg')].find((p) => p.getBoundingClientRect().bottom > edge);
  const r = pg.getBoundingClientRect();
  return [Number(pg.dataset.p), Math.round(((edge - r.top) / r.height) * 100) / 100];
}, id);

// Page 21's first picture fails.
const failing = { left: 0 };

pageTest('page pictures load only near the view, once per page for both panes, more as it scrolls', {
  answers: { ...ANSWERS, page_image: (args) => (args.page === 20 && failing.left-- > 0 ? reject('Error: 第 21 页渲染失败') : picture(args)) },
}, async (app) => {
  failing.left = 1;
  await openDoc(app);
  const first = await nearPages(app);
  assert.ok(first.length >= 2 && first.length < 5, `a few pages near the top: ${first}`);
  assert.deepEqual(requested(app), first, 'each near page once, shared by both lists, and no other');
  assert.deepEqual(await app.page.$$eval('#out .pg img', (imgs) => imgs.slice(0, 2).map((i) => i.alt)), ['第 1 页', '第 2 页']);
  assert.deepEqual(await app.page.$$eval('#srcPages .pg img', (imgs) => imgs.slice(0, 1).map((i) => i.alt)), ['第 1 页原文']);
  assert.equal(await app.text('#out .pg[data-p="1"] .pg-no'), `2 / ${PAGES}`);
  const width = await app.page.$eval('#out .pg', (n) => n.clientWidth);
  assert.deepEqual([...new Set(app.calls('page_image').map((c) => c.args.width))], [width]);
  assert.deepEqual(app.calls('auto_boxes').map((c) => c.args.page), first, 'seals asked for once per loaded page');

  // Scrolling the source pages down to page 21 brings the result pages along; each list asks
  // for what comes near, pages already asked for are not asked again. Page 21 fails: the error
  // shows, and the page stays blank.
  const toPage21 = async () => {
    await app.page.$eval('#srcPages .pg[data-p="20"]', (n) => n.scrollIntoView());
    await frames(app);
  };
  await toPage21();
  const near = await nearPages(app);
  assert.ok(near.includes(20) && !near.includes(10), `near pages after scrolling: ${near}`);
  assert.deepEqual(requested(app), [...first, ...near]);
  assert.equal(await app.text('#toast'), '第 21 页渲染失败');
  assert.equal(await app.page.$eval('#out .pg[data-p="20"] img', (i) => i.getAttribute('src')), null);

  // Back at the top nothing is asked again; down again, the failed page is asked for once more.
  const before = requested(app).length;
  await app.page.$eval('#srcPages', (n) => { n.scrollTop = 0; });
  await frames(app);
  assert.equal(requested(app).length, before);
  await app.tick(120);
  await toPage21();
  assert.deepEqual(requested(app).slice(before), [20]);
  assert.equal(await app.page.$eval('#out .pg[data-p="20"] img', (i) => i.getAttribute('src')?.slice(0, 11)), 'data:image/');

  // The source pane as text and back: the same pictures, nothing asked again.
  const total = requested(app).length;
  await app.click('.src-btn[data-src="text"]');
  assert.equal(await app.visible('#src'), true);
  assert.equal(await app.visible('#srcPages'), false);
  assert.equal(await app.page.locator('#out .pg-wrap').count(), 1, 'the result stays in page mode');
  await app.click('.src-btn[data-src="pages"]');
  await frames(app);
  assert.equal(requested(app).length, total);
  assert.equal(await app.page.$eval('#srcPages .pg[data-p="20"] img', (i) => i.getAttribute('src')?.slice(0, 11)), 'data:image/');
});

pageTest('a picture is asked at the shown width times the pixel ratio, never wider than 2000', {
  answers: ANSWERS,
}, async (app) => {
  await app.page.evaluate(() => Object.defineProperty(window, 'devicePixelRatio', { value: 5 }));
  await openDoc(app);
  assert.ok(app.calls('page_image').length > 0);
  assert.deepEqual([...new Set(app.calls('page_image').map((c) => c.args.width))], [2000]);
});

pageTest('boxes over the findings, the statistics line, the tip and the blacked-out export', {
  answers: ANSWERS,
}, async (app, t) => {
  await openDoc(app);

  await t.test('one box per place in the finding\'s state; seals drawn and counted; one span_boxes call', async () => {
    await app.click('.pg-box[data-key="8:19"]');   // keep the phone number
    assert.deepEqual(app.calls('span_boxes').map((c) => c.args.ranges), [[[3, 5], [8, 19], [22, 24], [27, 29]]],
      'one call for all ranges, cached afterwards');
    const drawn = await boxes(app);
    const classes = drawn.map((b) => [b.page, b.cls, b.key, b.text]);
    assert.deepEqual(classes, [
      [0, 'pg-box on', '3:5', ''],
      [0, 'pg-box kept', '8:19', ''],      // the piece on page 100 of a 50-page document is left out
      [0, 'pg-box auto', null, '印章'],
      [30, 'pg-box pend', '22:24', ''],
    ]);
    assert.deepEqual(drawn[0].at, ['18.655%', '13.658%', '5.715%', '2.256%']);
    assert.equal(drawn[2].title, '印章：导出时自动盖住');
    assert.equal(await app.text('#out .pg-stats'), '识别 4 处：遮盖 2 处，保留 1 处，待确认 1 处；印章、二维码 1 处自动盖住');
    assert.equal(await app.visible('#out .pg-bar .linkish'), false, '清除涂抹 only with painted boxes');
    // A click on a seal changes nothing.
    const previews = app.calls('preview').length;
    await app.page.locator('.pg-box.auto').click();
    assert.equal(app.calls('preview').length, previews);
    assert.equal(await app.page.locator('#undoBtn').isDisabled(), false);
    await app.click('#undoBtn');
    await app.click('#redoBtn');
  });

  await t.test('hovering a box: the tip with the text and 取消遮盖, the place marked on the source page', async () => {
    await app.page.hover('.pg-box[data-key="3:5"]');
    await app.settle();
    assert.equal(await app.visible('#out .pg-tip'), true);
    assert.equal(await app.text('#out .pg-tip'), '人名张三取消遮盖');
    const [box, tip, hl] = await app.page.evaluate(() => ['#out .pg-box[data-key="3:5"]', '#out .pg-tip', '#srcPages .pg-box.hl']
      .map((s) => document.querySelector(s)).map((n) => n && n.getBoundingClientRect()).map((r) => r && [r.left, r.bottom, r.top]));
    assert.equal(Math.round(tip[2] - box[1]), 4, 'the tip stands 4 px below the box');
    assert.equal(Math.round(tip[0]), Math.round(box[0]));
    assert.ok(hl, 'the same place marked on the source page');
    await app.screenshot('pageviews-tip');
    assert.deepEqual(await app.page.$eval('#srcPages .pg-box.hl', (n) => [n.closest('.pg').dataset.p, n.style.left, n.style.width]),
      ['0', '18.655%', '5.715%']);

    // Leaving hides it after 350 ms; moving into the tip keeps it.
    await app.page.mouse.move(5, 5);
    await app.tick(200);
    await app.page.hover('#out .pg-tip');
    await app.tick(400);
    assert.equal(await app.visible('#out .pg-tip'), true, 'entering the tip cancels the hide');
    await app.page.mouse.move(5, 5);
    await app.tick(349);
    assert.equal(await app.visible('#out .pg-tip'), true);
    await app.tick(1);
    assert.equal(await app.visible('#out .pg-tip'), false);
    assert.equal(await app.page.locator('#srcPages .pg-box.hl').count(), 0);
  });

  await t.test('取消遮盖 in the tip keeps the finding: dashed box, preview without it, undo brings it back', async () => {
    await app.page.hover('.pg-box[data-key="3:5"]');
    await app.click('#out .pg-tip [data-tip-act]');
    assert.equal(await app.visible('#out .pg-tip'), false);
    assert.equal(await app.page.$eval('.pg-box[data-key="3:5"]', (n) => n.className), 'pg-box kept');
    assert.deepEqual(app.calls('preview').at(-1).args.spans, [{ start: 27, end: 29, kind: 'Person', source: 'Ner' }]);
    await app.click('#undoBtn');
    assert.equal(await app.page.$eval('.pg-box[data-key="3:5"]', (n) => n.className), 'pg-box on');
  });

  await t.test('painting: a drag draws a box (any direction, clamped), a tiny drag does not, undo and ×', async () => {
    await app.click('#out .pg-bar .ghost');
    assert.equal(await app.text('#out .pg-bar .ghost'), '完成涂抹');
    assert.equal(await app.page.locator('#out .pg.painting').count(), PAGES);
    const page = await app.page.$eval('#out .pg[data-p="0"]', (n) => {
      const r = n.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    });
    const at = (fx, fy) => [page.x + fx * page.w, page.y + fy * page.h];
    const drag = async (from, to, steps = 4) => {
      await app.page.mouse.move(...from);
      await app.page.mouse.down();
      await app.page.mouse.move(...to, { steps });
      await app.page.mouse.up();
      await app.settle();
    };
    const painted = () => app.page.evaluate(() => state.pageBoxes.map((b) => [b.page, b.r.map((v) => Math.round(v * 100) / 100)]));

    // A click on the person's box while painting draws nothing and switches nothing.
    await drag(at(0.2, 0.11), at(0.2 + 0.003, 0.11 + 0.01), 1);
    assert.deepEqual(await painted(), [], 'narrower than 0.4 % of the page: discarded');
    assert.equal(await app.page.$eval('.pg-box[data-key="3:5"]', (n) => n.className), 'pg-box on');

    // From the lower right to beyond the page's left edge: sorted corners, x clamped to 0.
    await drag(at(0.9, 0.4), [page.x - 30, page.y + 0.3 * page.h]);
    assert.deepEqual(await painted(), [[0, [0, 0.3, 0.9, 0.4]]]);
    assert.equal(await app.page.locator('#out .pg-box.paint:not(.drawing)').count(), 1);
    assert.equal(await app.page.locator('#out .pg-box.drawing').count(), 0);
    assert.match(await app.text('#out .pg-stats'), /；手动涂抹 1 块；/);
    assert.equal(await app.visible('#out .pg-bar .linkish'), true);

    await app.click('#undoBtn');
    assert.deepEqual(await painted(), []);
    assert.equal(await app.page.locator('#out .pg-box.paint').count(), 0);
    await app.click('#redoBtn');
    assert.deepEqual(await painted(), [[0, [0, 0.3, 0.9, 0.4]]]);

    await drag(at(0.1, 0.5), at(0.3, 0.6));
    await app.screenshot('pageviews-painting');
    await app.page.hover('#out .pg-box.paint[data-paint="0"]');
    await app.click('#out .pg-box.paint[data-paint="0"] .pg-x');
    assert.deepEqual(await painted(), [[0, [0.1, 0.5, 0.3, 0.6]]], 'the × removes that box only');
  });

  await t.test('the export gets the active spans and the drawn boxes as [page, [x0, y0, x1, y1]]', async () => {
    await app.click('#out .pg-bar .ghost');   // done painting
    assert.equal(await app.text('#out .pg-bar .ghost'), '框选涂抹');
    assert.equal(await app.page.locator('#out .pg.painting').count(), 0);
    app.answer('export_redacted', { path: '/d/年报（涂黑）.pdf', count: 1 });
    await app.click('#redactBtn');
    const args = app.calls('export_redacted')[0].args;
    assert.deepEqual(args.spans, [{ start: 3, end: 5, kind: 'Person', source: 'Ner' }, { start: 27, end: 29, kind: 'Person', source: 'Ner' }]);
    assert.deepEqual(args.manual.map(([p, r]) => [p, r.map((v) => Math.round(v * 100) / 100)]), [[0, [0.1, 0.5, 0.3, 0.6]]]);
    assert.equal(await app.text('#toast'), '已导出涂黑版（1 处，手动涂抹 1 块）：年报（涂黑）.pdf');
    app.answer('export_redacted', reject('Error: 不能覆盖原文件，请换一个文件名'));
    await app.click('#redactBtn');
    assert.equal(await app.text('#toast'), '不能覆盖原文件，请换一个文件名');
  });

  await t.test('清除涂抹 removes every drawn box; undo brings them back', async () => {
    await app.click('#out .pg-bar .linkish');
    assert.equal(await app.page.locator('#out .pg-box.paint').count(), 0);
    assert.equal(await app.visible('#out .pg-bar .linkish'), false);
    await app.click('#undoBtn');
    assert.equal(await app.page.locator('#out .pg-box.paint').count(), 1);
    await app.screenshot('pageviews-boxes');
  });
});

pageTest('finding boxes: ranges on their way are not asked again; a failed call is retried by the next drawing', {
  answers: ANSWERS,
}, async (app) => {
  const late = deferred();
  app.answer('span_boxes', late.promise);
  await openDoc(app);
  await app.page.evaluate(() => { drawOverlays(); });
  await app.settle();
  assert.equal(app.calls('span_boxes').length, 1, 'later drawings wait for the call on its way');
  late.reject('Error: 文档已关闭');
  await app.settle();
  assert.equal(await app.page.locator('#out .pg-box[data-key]').count(), 0, 'undrawn after a failure');
  assert.equal(await app.page.locator('#toast.show').count(), 0, 'and nothing shown');

  app.answer('span_boxes', spanBoxes);
  await app.page.evaluate(() => { drawOverlays(); });
  await app.settle();
  assert.deepEqual(app.calls('span_boxes').map((c) => c.args.ranges.length), [4, 4]);
  assert.equal(await app.page.locator('#out .pg-box[data-key]').count(), 3);
});

pageTest('the panes scroll together, and a jump to a finding scrolls both', {
  answers: ANSWERS,
}, async (app, t) => {
  await openDoc(app);

  await t.test('the source pages lead: the result shows the same page at the same height', async () => {
    await app.page.$eval('#srcPages', (n) => {
      const pg = n.querySelector('.pg[data-p="10"]');
      n.scrollTop = pg.offsetTop + pg.offsetHeight * 0.4;
    });
    await frames(app);
    const [page, frac] = await topPlace(app, 'srcPages');
    assert.equal(page, 10);
    assert.deepEqual(await topPlace(app, 'out'), [page, frac]);
  });

  await t.test('the follower\'s own scrolling is ignored until the leader was quiet for 120 ms', async () => {
    const [, src] = await scrollTops(app);
    await app.tick(119);
    await app.page.$eval('#out', (n) => { n.scrollTop += 500; });
    await frames(app);
    assert.equal((await scrollTops(app))[1], src, 'the source still leads');
    await app.tick(1);
    await app.page.$eval('#out', (n) => { n.scrollTop += 500; });
    await frames(app);
    const [page, frac] = await topPlace(app, 'out');
    assert.deepEqual(await topPlace(app, 'srcPages'), [page, frac], 'now the result leads');
    await app.tick(120);
  });

  await t.test('a jump to a finding on page 31 centres its box, flashes it, and the source follows', async () => {
    await app.click('.seg-btn[data-mode="list"]');
    await app.page.locator('#out tr[data-i]').filter({ hasText: '王五' }).locator('[data-act="jump"]').click();
    await app.settle();
    await frames(app);
    const box = await app.page.$eval('#out .pg-box[data-key="22:24"]', (n) => {
      const pane = document.getElementById('out').getBoundingClientRect();
      const r = n.getBoundingClientRect();
      return { mid: (r.top + r.bottom) / 2 - pane.top, height: pane.height, cls: n.className };
    });
    assert.ok(Math.abs(box.mid - box.height / 2) < 2, `centred: ${box.mid} of ${box.height}`);
    assert.equal(box.cls, 'pg-box pend flash');
    const [page] = await topPlace(app, 'out');
    assert.equal((await topPlace(app, 'srcPages'))[0], page);
    assert.ok(page >= 29 && page <= 30, `the source pages moved along to page ${page + 1}`);
    await app.tick(1600);
    assert.equal(await app.page.$eval('#out .pg-box[data-key="22:24"]', (n) => n.className), 'pg-box pend');
  });

  await t.test('a finding with no place on the pages: the jump says so', async () => {
    await app.click('.seg-btn[data-mode="list"]');
    await app.page.locator('#out tr[data-i]').filter({ hasText: '李四' }).locator('[data-act="jump"]').click();
    await app.settle();
    assert.equal(await app.text('#toast'), '这一处在页面上没有对应的位置（可能是页眉、隐藏文字）');
    assert.equal(await app.page.locator('#out .pg-wrap').count(), 1, 'in page mode');
    await app.tick(120);
  });

  await t.test('plain text: the source box and the result scroll by the same fraction', async () => {
    await app.click('#closeFileBtn');
    app.answer('detect', []);
    await app.fill('#src', Array.from({ length: 200 }, (_, i) => `第 ${i + 1} 行，报告人张三。`).join('\n'));
    await app.tick(220);
    await app.page.$eval('#src', (n) => { n.scrollTop = (n.scrollHeight - n.clientHeight) / 2; });
    await frames(app);
    const [out, src] = await app.page.evaluate(() => ['out', 'src'].map((id) => document.getElementById(id))
      .map((n) => n.scrollTop / (n.scrollHeight - n.clientHeight)));
    assert.ok(Math.abs(src - 0.5) < 0.01 && Math.abs(out - 0.5) < 0.01, `${src} ${out}`);

    // A jump places both panes itself, in the same moment: neither drags the other away.
    await app.tick(120);
    await app.page.evaluate(() => {
      document.getElementById('out').scrollTop = 40;
      document.getElementById('src').scrollTop = 900;
    });
    await frames(app);
    assert.deepEqual(await app.page.evaluate(() => ['out', 'src'].map((id) => document.getElementById(id).scrollTop)), [40, 900]);
  });
});
