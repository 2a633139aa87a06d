// The window from its minimum size up to a large screen, with realistic content: every view fits
// without the window scrolling, nothing in a pane is wider than the pane or scrolls it sideways,
// buttons and summary chips stand whole inside their rows, the two panes' heads and bodies line
// up, placeholders and names are never broken inside, the file's warning is readable in full and
// toasts leave the controls free. Geometry is asserted, not pixels; screenshots of every size are
// left in the artefacts folder for a person to look at.

import assert from 'node:assert/strict';
import { pageTest } from './harness.mjs';
import { STATUS, SETTINGS } from './fixtures.mjs';
import { span, detected, preview } from './mask-fake.mjs';

const SIZES = [
  { name: '900x600', width: 900, height: 600 },
  { name: '1180x760', width: 1180, height: 760 },
  { name: '1600x1000', width: 1600, height: 1000 },
];
const VIEWS = ['mask', 'batch', 'restore', 'dict', 'mapping'];

// Forty findings of 2 to 8 characters over seventeen kinds; two are uncertain.
const WORDS = [
  ['王晓东', 'Person', 'Ner'], ['李梅', 'Person', 'Ner'], ['欧阳娜娜', 'Person', 'Ner'], ['张伟', 'Person', 'Dict'],
  ['陈静怡', 'Person', 'Ner'], ['刘洋', 'Person', 'Ner'], ['赵敏', 'Person', 'Ner'], ['孙立人', 'Person', 'Ner'],
  ['周杰', 'Person', 'Ner'], ['吴芳芳', 'Person', 'Ner'], ['马小跳', 'Person', 'Unsure'], ['钱多多', 'Person', 'Unsure'],
  ['澜舟科技公司', 'Org', 'Ner'], ['云杉律师事务所', 'Org', 'Ner'], ['华东分公司', 'Org', 'Ner'],
  ['工行文三路支行', 'Org', 'Rule'], ['青禾物业', 'Org', 'User'], ['远山咨询中心', 'Org', 'Ner'],
  ['文三路398号', 'Address', 'Ner'], ['古墩路88号', 'Address', 'Ner'], ['滨江区长河街道', 'Address', 'Ner'],
  ['法定代表人', 'Position', 'Rule'], ['总经理', 'Position', 'Rule'], ['财务主管', 'Position', 'Rule'],
  ['12.5万元', 'Money', 'Rule'], ['3800元', 'Money', 'Rule'], ['6月30日', 'Date', 'Rule'], ['2025年3月', 'Date', 'Rule'],
  ['45岁', 'Age', 'Rule'], ['32岁', 'Age', 'Rule'], ['汉族', 'Ethnicity', 'Rule'], ['高血压', 'Health', 'Rule'],
  ['88886666', 'QQ', 'Rule'], ['limei_24', 'WeChat', 'Rule'], ['AC-12345', 'Account', 'Rule'],
  ['青禾计划', 'Project', 'User'], ['远帆云盘', 'Product', 'Ner'], ['310012', 'Postcode', 'Rule'],
  ['内部代号K7', 'Custom', 'Rule'], ['西湖区', 'Region', 'Rule'],
];
const FILLER = '双方确认上述内容真实有效，如有变更应及时书面通知对方，';
const TEXT = WORDS.map(([w], i) => `${w}${FILLER.slice(0, 8 + (i % 5) * 4)}${i % 3 === 0 ? w : ''}。`)
  .reduce((text, sentence, i) => text + sentence + (i % 6 === 5 ? '\n\n' : ''), '');

function detectAll({ text }) {
  const found = [];
  for (const [word, kind, source] of WORDS) {
    for (let n = 0; ; n++) {
      try { found.push(span(text, word, kind, source, n)); } catch { break; }
    }
  }
  return detected(text, ...found.sort((a, b) => a.start - b.start));
}

const PDF = {
  name: '2025年度华东区域客户服务合同补充协议（第三版·法务部审定稿）.pdf', kind: 'PDF', text: TEXT,
  converted_from: 'pdf', export_ext: 'docx', ocr: false, redactable: true,
  pages: [[595, 842], [595, 842], [595, 842]],
};

function picture({ page }) {
  const lines = Array.from({ length: 22 }, (_, i) => `<rect x="60" y="${90 + i * 30}" width="${470 - (i % 5) * 60}" height="9" fill="#d4d4d8"/>`).join('');
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="595" height="842"><rect width="595" height="842" fill="#fff"/><text x="60" y="60" font-size="18">第 ${page + 1} 页</text>${lines}</svg>`;
  return 'data:image/svg+xml;base64,' + Buffer.from(svg).toString('base64');
}

const spanBoxes = ({ ranges }) => ranges.map(([s], i) => [[i % 3, [0.1 + (s % 7) * 0.1, 0.1 + (i % 20) * 0.036, 0.18 + (s % 7) * 0.1, 0.12 + (i % 20) * 0.036]]]);

const LONG_NAME = '华东区域2025年第一季度客户服务满意度回访记录（含投诉处理明细）';
const BATCH = [
  { path: `/home/u/文档/客户资料/${LONG_NAME}.xlsx`, name: `${LONG_NAME}.xlsx`, rel: '客户资料/2025年第一季度/回访记录', kind: 'Excel', size: 3 * 1048576 },
  { path: '/home/u/文档/客户资料/劳动合同（王晓东）.docx', name: '劳动合同（王晓东）.docx', rel: '客户资料', kind: 'Word', size: 48000 },
  { path: '/home/u/文档/客户资料/扫描件/身份证复印件与户口本首页合并扫描.pdf', name: '身份证复印件与户口本首页合并扫描.pdf', rel: '客户资料/扫描件', kind: 'PDF', size: 9 * 1048576 },
];

const ANSWERS = {
  status: { ...STATUS, shortcuts: ['Ctrl+Alt+Z', 'Ctrl+Alt+R'], model_ready: true, mapping_count: 128 },
  get_settings: { ...SETTINGS, style: 'Partial' },
  detect: detectAll, preview, open_path: PDF, page_image: picture, span_boxes: spanBoxes, auto_boxes: [],
  batch_expand: BATCH, batch_pick_output: '/home/u/文档/客户资料/2025年第一季度/脱敏结果（发给律师事务所）',
  commit: ({ text, spans }) => preview({ text, spans }).masked,
  mapping: WORDS.slice(0, 12).map(([w], i) => [`[人名${i + 1}]`, w]),
};

// Everything the active view shows that does not hold at this size, as readable lines.
function geometry() {
  const bad = [];
  const round = (v) => Math.round(v * 10) / 10;
  const name = (n) => (n.id ? '#' + n.id : n.tagName.toLowerCase()
    + (typeof n.className === 'string' && n.className.trim() ? '.' + n.className.trim().split(/\s+/).join('.') : ''))
    + (n.textContent.trim() ? ` "${n.textContent.trim().slice(0, 16)}"` : '');
  const shown = (n) => n.getClientRects().length > 0 && getComputedStyle(n).visibility !== 'hidden';
  const inside = (r, box) => r.left >= box.left - 1 && r.right <= box.right + 1 && r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
  const doc = document.documentElement;
  if (doc.scrollWidth > innerWidth + 1 || doc.scrollHeight > innerHeight + 1) bad.push(`the window scrolls: ${doc.scrollWidth}x${doc.scrollHeight}`);
  const view = document.querySelector('.view.active');

  for (const pane of view.querySelectorAll('.pane, .card, .industry')) {
    const pr = pane.getBoundingClientRect();
    for (const n of [pane, ...pane.querySelectorAll('*')]) {
      if (!shown(n)) continue;
      const r = n.getBoundingClientRect();
      if (n !== pane && (r.left < pr.left - 1 || r.right > pr.right + 1)) bad.push(`${name(n)} sticks out of its pane: ${round(r.left)}..${round(r.right)} in ${round(pr.left)}..${round(pr.right)}`);
      const st = getComputedStyle(n);
      if (/auto|scroll/.test(st.overflowX) && n.scrollWidth > n.clientWidth + 1) bad.push(`${name(n)} scrolls sideways: ${n.scrollWidth} > ${n.clientWidth}`);
    }
  }
  // Rows of controls: every control, chip and text of a head, foot or bar stands whole in it.
  for (const row of view.querySelectorAll('.pane-head, .pane-foot, .file-bar, .card-head, .ind-row, .pg-bar')) {
    if (!shown(row)) continue;
    const rr = row.getBoundingClientRect();
    for (const n of row.querySelectorAll('button, select, input, .chip, .summary, .info, #charCount, #shortcutHint, #fileNote, h2')) {
      if (shown(n) && !inside(n.getBoundingClientRect(), rr)) bad.push(`${name(n)} is not inside its row ${name(row).slice(0, 30)}`);
      if (shown(n) && n.scrollWidth > n.clientWidth + 1 && !n.matches('#shortcutHint, #fileName, .info, select')) bad.push(`${name(n)} cuts its text`);
    }
  }
  const summary = document.getElementById('summary');
  if (shown(summary)) {
    const sr = summary.getBoundingClientRect();
    for (const c of summary.children) if (!inside(c.getBoundingClientRect(), sr)) bad.push(`summary item ${name(c)} is cut`);
  }
  const note = document.getElementById('fileNote');
  if (view.id === 'view-mask' && shown(note)) {
    if (note.scrollWidth > note.clientWidth + 1 || note.scrollHeight > note.clientHeight + 1) bad.push('the file note is cut');
    if (note.getBoundingClientRect().width < 200) bad.push(`the file note is ${note.getBoundingClientRect().width} px wide`);
  }
  // The two panes of the masking and restore views line up.
  const panes = [...view.querySelectorAll(':scope > .pane')];
  if (panes.length === 2) {
    const [a, b] = panes.map((p) => p.querySelector(':scope > .pane-head').getBoundingClientRect());
    if (Math.abs(a.bottom - b.bottom) > 1) bad.push(`pane heads end at ${round(a.bottom)} and ${round(b.bottom)}`);
    const fileBar = view.querySelector('.file-bar');
    if (!fileBar || !shown(fileBar)) {
      const [x, y] = panes.map((p) => p.querySelector(':scope > .pane-body').getBoundingClientRect().top);
      if (Math.abs(x - y) > 1) bad.push(`pane bodies start at ${round(x)} and ${round(y)}`);
    }
  }
  // Placeholders and review-list texts of up to 8 characters are never broken inside.
  for (const ph of view.querySelectorAll('.ent .ph')) {
    if (ph.textContent && ph.getClientRects().length !== 1) bad.push(`placeholder ${ph.textContent} is split over ${ph.getClientRects().length} lines`);
  }
  for (const t of view.querySelectorAll('.rv-text')) {
    const lh = parseFloat(getComputedStyle(t).lineHeight);
    if (Array.from(t.textContent).length <= 8 && t.getBoundingClientRect().height > lh * 1.5) bad.push(`"${t.textContent}" breaks over lines in the list`);
  }
  return bad;
}

// Controls of the active view that the shown toast covers.
function toastCovers() {
  const t = document.getElementById('toast').getBoundingClientRect();
  const covered = [];
  for (const n of document.querySelectorAll('.view.active :is(.pane-head, .pane-foot, .file-bar, .industry) :is(button, select, input, .chip, .info, .summary)')) {
    const r = n.getBoundingClientRect();
    if (r.width && r.left < t.right && t.left < r.right && r.top < t.bottom && t.top < r.bottom) covered.push(n.id || n.textContent.trim());
  }
  return covered;
}

async function check(app, what) {
  assert.deepEqual(await app.page.evaluate(geometry), [], what);
}

pageTest('every view holds with realistic content from the minimum size up to a large screen', {
  answers: ANSWERS, timeout: 180000,
}, async (app, t) => {
  await app.page.setViewportSize({ width: 900, height: 600 });
  await app.tick(0);
  for (const size of SIZES) {
    await app.page.setViewportSize({ width: size.width, height: size.height });
    await app.click('.tab[data-view="mask"]');
    const at = `at ${size.name}`;

    await t.test(`masking view with forty findings ${at}`, async () => {
      if (await app.visible('#fileBar')) await app.click('#closeFileBtn');
      await app.fill('#src', TEXT);
      await app.tick(220);
      await app.click('.seg-btn[data-mode="highlight"]');
      assert.equal(await app.page.locator('#out .ent').count() >= 40, true);
      assert.equal(await app.text('#copyBtn'), '复制脱敏文本（不可还原）');
      await check(app, `highlight ${at}`);
      await app.screenshot(`layout-${size.name}-highlight`);
      await app.click('.seg-btn[data-mode="list"]');
      await check(app, `list ${at}`);
      const widths = await app.page.$$eval('#out .rv-text-cell', (cells) => cells.map((c) => c.getBoundingClientRect().width));
      assert.ok(Math.min(...widths) >= 8 * 14, `text column ${Math.min(...widths)} px`);
      await app.screenshot(`layout-${size.name}-list`);
      await app.page.$eval('#out', (n) => { n.scrollTop = n.scrollHeight; });
      await check(app, `list scrolled to its end ${at}`);
    });

    await t.test(`a PDF with three export buttons and a long name ${at}`, async () => {
      await app.emit('drag-drop', { paths: [`/home/u/文档/${PDF.name}`] });
      await app.tick(220);
      assert.deepEqual(await app.page.$$eval('.pane-out .actions button:not([hidden])', (b) => b.map((x) => x.textContent)),
        ['导出涂黑 PDF', '导出脱敏文件', '复制脱敏文本（不可还原）']);
      await check(app, `page mode ${at}`);
      await app.screenshot(`layout-${size.name}-pdf`);
      // Chips that do not fit are named by "+N", which opens the list.
      const summary = await app.page.$eval('#summary', (n) => ({
        shown: [...n.querySelectorAll('.chip:not(.sum-more):not(.sum-pending)')].map((c) => c.textContent),
        more: n.querySelector('.sum-more')?.title ?? '',
      }));
      const folded = summary.more ? summary.more.replace(/^还有 /, '').replace(/；点击打开清单$/, '').split('、') : [];
      assert.equal(summary.shown.length + folded.length, 17, JSON.stringify(summary));
      if (folded.length) {
        assert.equal(await app.text('#summary .sum-more'), `+${folded.length}`);
        await app.click('#summary .sum-more');
        assert.equal(await app.page.$eval('.seg-btn.active[data-mode]', (b) => b.dataset.mode), 'list');
        await app.click('.seg-btn[data-mode="page"]');
      }
      for (const mode of ['highlight', 'list', 'masked']) {
        await app.click(`.seg-btn[data-mode="${mode}"]`);
        await check(app, `${mode} with the PDF open ${at}`);
      }
      await app.click('.seg-btn[data-mode="highlight"]');
      await app.click('#copyBtn');
      await app.page.waitForTimeout(300);   // the toast slides in
      assert.deepEqual(await app.page.evaluate(toastCovers), [], `toast ${at}`);
      await app.screenshot(`layout-${size.name}-toast`);
      await app.click('#closeFileBtn');
      await app.tick(2200);
    });

    await t.test(`batch, restore, settings and mapping views ${at}`, async () => {
      await app.click('.tab[data-view="batch"]');
      if (!(await app.visible('#batchWrap'))) await app.emit('drag-drop', { paths: ['/home/u/文档/客户资料'] });
      if (!(await app.visible('#batchOutDir'))) await app.page.selectOption('#batchOutMode', { index: 1 });
      await app.settle();
      await check(app, `batch ${at}`);
      await app.screenshot(`layout-${size.name}-batch`);
      await app.click('#batchAddFiles');   // "这些文件已经在列表里了"
      await app.page.waitForTimeout(300);
      assert.deepEqual(await app.page.evaluate(toastCovers), [], `toast in the batch view ${at}`);
      await app.tick(2200);

      await app.click('.tab[data-view="restore"]');
      await app.fill('#reply', WORDS.slice(0, 12).map((w, i) => `第${i + 1}位联系人是[人名${i + 1}]，`).join('') + '请核对【人名99】。');
      await app.tick(700);
      await check(app, `restore ${at}`);
      await app.screenshot(`layout-${size.name}-restore`);
      for (const view of ['dict', 'mapping']) {
        await app.click(`.tab[data-view="${view}"]`);
        await check(app, `${view} ${at}`);
      }
    });
  }
});

function overflows() {
  const rows = document.querySelectorAll(
    '.top, .tabs, .status, .view.active .pane-head, .view.active .pane-foot, .view.active .card-head, .view.active .industry');
  const bad = [];
  for (const row of rows) {
    if (row.scrollWidth > row.clientWidth + 1) bad.push(`${row.className}: ${row.scrollWidth} > ${row.clientWidth}`);
  }
  const doc = document.documentElement;
  if (doc.scrollHeight > innerHeight + 1 || doc.scrollWidth > innerWidth + 1) bad.push(`window scrolls: ${doc.scrollWidth}x${doc.scrollHeight}`);
  const tabs = document.querySelector('.tabs').getBoundingClientRect();
  const status = document.querySelector('.status').getBoundingClientRect();
  if (tabs.right > status.left) bad.push('tabs run into the status pills');
  return bad;
}

pageTest('the header and every empty view fit the window at each size', {
  answers: { status: { ...STATUS, model_error: '找不到实体模型文件 model.int8.onnx', mapping_count: 128 } },
}, async (app) => {
  for (const size of SIZES) {
    await app.page.setViewportSize({ width: size.width, height: size.height });
    for (const view of VIEWS) {
      await app.click(`.tab[data-view="${view}"]`);
      assert.deepEqual(await app.page.evaluate(overflows), [], `${view} at ${size.width}x${size.height}`);
      assert.deepEqual(await app.page.evaluate(geometry), [], `${view} at ${size.width}x${size.height}`);
    }
    await app.click('.tab[data-view="mask"]');
    await app.screenshot(`frame-${size.name}`);
  }
  await app.click('#modelPill');
  await app.screenshot('frame-model-error');
});
