// A 25 MB text file through the fake host, a finding about every 40 characters: while detection
// runs the result pane says so; afterwards the highlighted text and the review list are drawn only
// near what is seen, the page stays far below 1 GB, and closing the file gives the memory back.
// The times of opening, scrolling, switching modes and tabs and closing are measured and written
// with the memory figures to large-text.json in the artefacts folder; they are reported, not
// asserted (a loaded machine must not fail the test).
//
// The text and the answers to "open_path", "detect" and "preview" are made inside the page: sent
// through the test they would measure the bridge of the test, not the page.

import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { pageTest, ARTEFACTS } from './harness.mjs';

const MB = 25;

// Runs in the page before its scripts.
function largeHost({ mb }) {
  const surnames = '王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗';
  const given = '晓东梅芳伟静怡洋敏立人杰娜丽强军平华明';
  const names = [];
  for (const s of surnames) for (let i = 0; i + 1 < given.length; i += 2) names.push(s + given.slice(i, i + 2));
  const parts = [];
  const spans = [];
  let at = 0;
  let bytes = 0;
  const add = (text, word, kind, label) => {
    const start = at + text.indexOf(word);
    spans.push({ start, end: start + word.length, kind, source: kind === 'Person' ? 'Ner' : 'Rule', label, text: word });
    parts.push(text);
    at += text.length;
  };
  for (let i = 0; bytes < mb * 1e6; i++) {
    if (i % 4 === 3) {
      const phone = '13' + String(100000000 + ((i * 7919) % 900000000)).slice(0, 9);
      add(`回访电话${phone}已接通，客户对办理结果表示满意，无其他诉求。`, phone, 'Phone', '手机号');
      bytes += 26 * 3 + 11;
    } else {
      const name = names[i % names.length];
      add(`客户${name}于本月到营业厅办理了账户变更业务，经办人已当面核对身份证件原件，无异常。`, name, 'Person', '人名');
      bytes += 39 * 3;
    }
    if (i % 6 === 5) {
      parts.push('\n');
      at += 1;
      bytes += 1;
    }
  }
  let big = { text: parts.join(''), spans };
  // Detection answers when the test releases it; hold() makes the next one wait again.
  let release;
  let gate = new Promise((resolve) => { release = resolve; });
  const label = { Person: '人名', Phone: '手机号' };
  window.__large = {
    chars: big.text.length,
    findings: spans.length,
    release: () => release(),
    hold: () => { gate = new Promise((resolve) => { release = resolve; }); },
    // Drops what the fake host itself holds, so that what remains is the page's.
    drop: () => { big = null; window.__varloLocal = {}; },
  };
  window.__varloLocal = {
    open_path: () => ({
      name: '客户往来记录（2019-2025 全量导出）.txt', kind: '文本', text: big.text, converted_from: null,
      export_ext: 'txt', ocr: false, redactable: false, pages: [],
    }),
    detect: ({ text }) => (text === big.text ? gate.then(() => big.spans) : []),
    preview: ({ text, spans: active }) => {
      const numbers = new Map();
      const counters = new Map();
      const segments = [];
      const masked = [];
      let cursor = 0;
      for (const s of active) {
        if (s.start > cursor) {
          segments.push({ text: text.slice(cursor, s.start), placeholder: null, kind: null });
          masked.push(text.slice(cursor, s.start));
        }
        const original = text.slice(s.start, s.end);
        const key = s.kind + original;
        let ph = numbers.get(key);
        if (!ph) {
          const n = (counters.get(s.kind) ?? 0) + 1;
          counters.set(s.kind, n);
          ph = `[${label[s.kind] ?? s.kind}${n}]`;
          numbers.set(key, ph);
        }
        segments.push({ text: original, placeholder: ph, kind: s.kind });
        masked.push(ph);
        cursor = s.end;
      }
      segments.push({ text: text.slice(cursor), placeholder: null, kind: null });
      masked.push(text.slice(cursor));
      return { segments, masked: masked.join('') };
    },
  };
}

// Waits until the browser has drawn two more frames.
async function frames(app) {
  for (let i = 0; i < 2; i++) {
    await app.page.evaluate(() => new Promise((resolve) => {
      const probe = new IntersectionObserver(() => { probe.disconnect(); resolve(); });
      probe.observe(document.body);
    }));
  }
}

async function timed(fn) {
  const t0 = performance.now();
  await fn();
  return Math.round(performance.now() - t0);
}

pageTest(`a ${MB} MB text: pending mark, drawing near the view, fast scrolling and tab switches, memory`, {
  init: largeHost, initArg: { mb: MB }, timeout: 600000,
}, async (app) => {
  const cdp = await app.context.newCDPSession(app.page);
  await cdp.send('Performance.enable');
  const browserCdp = await app.context.browser().newBrowserCDPSession();
  // The resident memory of the largest renderer process (this test opens one page).
  const rendererMB = async () => {
    const { processInfo } = await browserCdp.send('SystemInfo.getProcessInfo');
    let most = 0;
    for (const p of processInfo.filter((x) => x.type === 'renderer')) {
      const status = await fs.readFile(`/proc/${p.id}/status`, 'utf8').catch(() => '');
      const kb = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
      most = Math.max(most, Math.round(kb / 1024));
    }
    return most;
  };
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { metrics } = await cdp.send('Performance.getMetrics');
    const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
    return { heapMB: Math.round(m.JSHeapUsedSize / 1048576), nodes: m.Nodes, rendererMB: await rendererMB() };
  };
  const figures = { text: await app.page.evaluate(() => ({ chars: window.__large.chars, findings: window.__large.findings })) };
  figures.before = await heap();

  // Opening: while the detection runs the result pane says so.
  figures.openMs = await timed(async () => {
    await app.emit('drag-drop', { paths: ['/home/u/客户往来记录.txt'] });
    await frames(app);
  });
  await app.tick(220);
  assert.equal(await app.text('#out'), '正在识别…');
  assert.equal(await app.text('#charCount'), `${figures.text.chars} 字`);

  figures.findingsShownMs = await timed(async () => {
    await app.page.evaluate(() => window.__large.release());
    await app.page.waitForFunction(() => document.querySelector('#out .ent') !== null, null, { timeout: 120000 });
    await frames(app);
  });
  assert.equal(await app.visible('#detectBusy'), false);
  const drawn = () => app.page.evaluate(() => ({
    ents: document.querySelectorAll('#out .ent').length, elements: document.querySelectorAll('#out *').length,
  }));
  figures.drawnAtTop = await drawn();
  assert.ok(figures.drawnAtTop.ents < 3000, `findings drawn: ${figures.drawnAtTop.ents}`);
  assert.match(await app.text('#summary'), new RegExp(`共 ${figures.text.findings} 处`));

  // Scrolling the highlighted text: the place scrolled to has its findings drawn.
  const seenEnts = () => app.page.evaluate(() => {
    const out = document.getElementById('out').getBoundingClientRect();
    return [...document.querySelectorAll('#out .ent')].filter((n) => {
      const r = n.getBoundingClientRect();
      return r.bottom > out.top && r.top < out.bottom;
    }).length;
  });
  figures.scrollMs = [];
  for (const frac of [0.5, 0.97, 0.1, 0.73]) {
    figures.scrollMs.push(await timed(async () => {
      await app.page.evaluate((f) => {
        const out = document.getElementById('out');
        out.scrollTop = f * (out.scrollHeight - out.clientHeight);
      }, frac);
      await frames(app);
    }));
    assert.ok(await seenEnts() > 0, `findings seen after scrolling to ${frac}`);
  }
  figures.drawnAfterScrolling = await drawn();
  assert.ok(figures.drawnAfterScrolling.ents < 3000, `findings drawn: ${figures.drawnAfterScrolling.ents}`);

  // Switching tabs and back.
  figures.tabMs = [];
  for (const view of ['batch', 'mask', 'restore', 'mask', 'dict', 'mask']) {
    figures.tabMs.push(await timed(async () => {
      await app.page.click(`.tab[data-view="${view}"]`);
      await frames(app);
    }));
  }

  // The review list: one row per name and phone number, only those near the view built.
  figures.listMs = await timed(async () => {
    await app.page.click('.seg-btn[data-mode="list"]');
    await frames(app);
  });
  const rows = () => app.page.evaluate(() => document.querySelectorAll('#out tr[data-i]').length);
  assert.ok(await rows() < 400, `list rows built: ${await rows()}`);
  figures.listScrollMs = await timed(async () => {
    await app.page.evaluate(() => { const out = document.getElementById('out'); out.scrollTop = out.scrollHeight; });
    await frames(app);
    await app.page.evaluate(() => { const out = document.getElementById('out'); out.scrollTop = out.scrollHeight; });
    await frames(app);
  });
  const lastRow = await app.page.evaluate(() => {
    const out = document.getElementById('out').getBoundingClientRect();
    const last = [...document.querySelectorAll('#out tr[data-i]')].at(-1);
    const r = last.getBoundingClientRect();
    return { i: Number(last.dataset.i), seen: r.top < out.bottom && r.bottom > out.top, groups: listCache.length };
  });
  assert.deepEqual(lastRow, { i: lastRow.groups - 1, seen: true, groups: lastRow.groups });
  figures.modeBackMs = await timed(async () => {
    await app.page.click('.seg-btn[data-mode="highlight"]');
    await frames(app);
  });
  figures.open = await heap();
  assert.ok(figures.open.heapMB < 1024, `heap with the text open: ${figures.open.heapMB} MB`);
  if (figures.open.rendererMB) assert.ok(figures.open.rendererMB < 1024, `page process with the text open: ${figures.open.rendererMB} MB`);

  // Closing gives the memory back.
  figures.closeMs = await timed(async () => {
    await app.page.click('#closeFileBtn');
    await frames(app);
  });
  await app.tick(220);
  await app.page.evaluate(() => window.__large.drop());
  figures.closed = await heap();
  assert.ok(figures.closed.heapMB < figures.before.heapMB + 40, `heap after closing: ${figures.closed.heapMB} MB`);

  await fs.mkdir(ARTEFACTS, { recursive: true });
  await fs.writeFile(path.join(ARTEFACTS, 'large-text.json'), JSON.stringify(figures, null, 2) + '\n');
  console.log(JSON.stringify(figures));
});

pageTest('a long document: its text shown in blocks, the pending mark over a drawn result, jumps and marks far down', {
  init: largeHost, initArg: { mb: 1 }, timeout: 120000,
}, async (app) => {
  await app.emit('drag-drop', { paths: ['/home/u/客户往来记录.txt'] });
  await app.tick(220);
  assert.equal(await app.text('#out'), '正在识别…');
  assert.equal(await app.visible('#detectBusy'), false, 'nothing drawn yet: the pane itself says it');
  await app.page.evaluate(() => window.__large.release());
  await app.page.waitForFunction(() => document.querySelector('#out .ent') !== null);
  await frames(app);
  // The box keeps the text, hidden; the view beside it shows it near where it is seen.
  assert.deepEqual(await app.page.evaluate(() => [src.hidden, srcView.hidden, src.value.length === window.__large.chars]), [true, false, true]);
  assert.ok(await app.page.$$eval('#srcView .vblock', (b) => b.filter((x) => x.firstChild).length < 12));

  // A detection running long (the model came up) shows the mark over the drawn result.
  await app.page.evaluate(() => window.__large.hold());
  await app.emit('model-status', null);
  await app.tick(220);
  await app.tick(399);
  assert.equal(await app.visible('#detectBusy'), false);
  await app.tick(1);
  assert.equal(await app.visible('#detectBusy'), true);
  assert.ok(await app.page.locator('#out .ent').count() > 0, 'the result stays drawn');
  await app.page.evaluate(() => window.__large.release());
  await app.page.waitForFunction(() => document.getElementById('detectBusy').hidden);

  // Jumping from the list to the last phone number: its block is drawn, the finding flashes in
  // view, and the source view selects it.
  await app.click('.seg-btn[data-mode="list"]');
  for (let i = 0; i < 2; i++) {
    await app.page.evaluate(() => { const out = document.getElementById('out'); out.scrollTop = out.scrollHeight; });
    await frames(app);
  }
  const last = await app.page.evaluate(() => listCache.at(-1).text);
  await app.click(`#out tr[data-i="${await app.page.evaluate(() => listCache.length - 1)}"] .rv-text`);
  // The far block is drawn on a later frame; on a busy machine that can take more than two.
  await app.page.waitForSelector('#out .ent.flash', { timeout: 15000 });
  await frames(app);
  const jumped = await app.page.evaluate(() => {
    const out = document.getElementById('out');
    const ent = out.querySelector('.ent.flash');
    const a = out.getBoundingClientRect();
    const r = ent.getBoundingClientRect();
    return { text: ent.firstChild.textContent, seen: r.top >= a.top && r.bottom <= a.bottom, selected: String(getSelection()) };
  });
  assert.deepEqual(jumped, { text: last, seen: true, selected: last });
  await app.screenshot('long-document-jump');

  // Marking a name selected in the source view marks it everywhere.
  const marked = await app.page.evaluate(() => {
    const block = [...document.querySelectorAll('#srcView .vblock')].find((b) => b.firstChild);
    const text = block.firstChild;
    const at = text.data.indexOf('客户') + 2;
    const range = document.createRange();
    range.setStart(text, at);
    range.setEnd(text, at + 3);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    const name = String(range);
    return { name, count: src.value.split(name).length - 1 };
  });
  await app.click('#markBtn');
  assert.equal(await app.text('#toast'), `已标记 ${marked.count} 处「${marked.name}」`);
  assert.equal(await app.page.evaluate(() => state.manual.length), marked.count);

  // A narrower window: once the size has settled both panes are cut and measured again where they
  // were, and what is seen is drawn.
  const before = await app.page.evaluate(() => out.scrollTop / out.scrollHeight);
  await app.page.setViewportSize({ width: 900, height: 600 });
  await frames(app);
  await app.tick(200);
  await frames(app);
  const after = await app.page.evaluate(() => {
    const seen = (root, sel) => {
      const box = root.getBoundingClientRect();
      return [...root.querySelectorAll(sel)].some((n) => { const r = n.getBoundingClientRect(); return r.height && r.top < box.bottom && r.bottom > box.top; });
    };
    return {
      widths: [blocks.width === out.clientWidth, srcBlocks.width === srcView.clientWidth],
      seen: [seen(out, '.ent'), seen(srcView, '.vblock:not(:empty)')],
      at: out.scrollTop / out.scrollHeight,
    };
  });
  assert.deepEqual([after.widths, after.seen], [[true, true], [true, true]]);
  assert.ok(Math.abs(after.at - before) < 0.02, `place kept: ${before} -> ${after.at}`);
});
