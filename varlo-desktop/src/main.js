// The page script: one classic script, loaded at the end of the body, so every element of
// index.html exists when it runs.
//
// Layout, one section per part of the interface, always in this order (each view edits only its
// own section):
//   1. Bridge            the host's three functions
//   2. Shared            kind tables, placeholder pattern, DOM and text helpers
//   3. Frame             toasts, page-error reporting, status pills, tabs, drops, pending file
//   4. Masking view      脱敏
//   5. Page views        pages of PDFs, scans and images inside the masking view
//   6. Review list       the 清单 mode of the masking view
//   7. Batch view        批量
//   8. Restore views     还原 and 映射表
//   9. Settings view     识别设置 and the industry bar
//  10. Dialogs           about, update prompt, error and feedback
//  11. Start             what runs when the page loads
//
// Outside text (document text, file names, paths, mapping originals, messages) always goes into
// the page as text: through `el`, `textContent` or properties, never as markup.
'use strict';

// ===================================================================================== 1. Bridge
// The shell provides one global object; the page uses nothing else of the host.
//   invoke(cmd, args) -> promise of the JSON answer, rejected with a user-facing message string
//   listen(event, handler) -> handler({event, payload})
//   writeText(text) -> promise; the shell's clipboard write

const HOST = window.varloHost;

function call(cmd, args) {
  try {
    return Promise.resolve(HOST.invoke(cmd, args ?? {}));
  } catch (e) {
    return Promise.reject(e);
  }
}

function listen(event, handler) {
  HOST.listen(event, handler);
}

// The shell's clipboard first; the page's own clipboard when the shell refuses.
async function copyText(text) {
  try {
    await HOST.writeText(text);
  } catch {
    await navigator.clipboard.writeText(text);
  }
}

// ===================================================================================== 2. Shared

// Kind -> Chinese label. The key order is the page's category order wherever kinds are listed.
const KIND_LABEL = {
  Person: '人名', Org: '机构', Address: '地址', Phone: '手机号', Landline: '座机',
  IdNumber: '身份证', BankCard: '银行卡', Passport: '护照', LicensePlate: '车牌',
  CreditCode: '信用代码', Email: '邮箱', Ip: 'IP', WeChat: '微信号', QQ: 'QQ', Custom: '自定义',
  CaseNo: '案号', OtherId: '编号', Url: '网址', Money: '金额', Date: '日期', Number: '数值',
  Position: '职务', Project: '项目', Product: '产品', Account: '账号', DocNo: '文号', TaxId: '税号',
  Invoice: '发票号', Policy: '保单号', MedicalNo: '病历号', SocialCard: '医保卡号', Vin: '车架号',
  EngineNo: '发动机号', PropertyCert: '不动产证号', Permit: '通行证', Postcode: '邮编', Age: '年龄',
  Ethnicity: '民族', Health: '健康信息', Region: '地区', Brand: '品牌', Domain: '域名',
  LawyerLicense: '执业证号', BizRegNo: '注册号',
};
const KIND_ORDER = Object.keys(KIND_LABEL);

const KIND_CLASS = (() => {
  const groups = {
    'k-person': ['Person', 'Position', 'Age', 'Ethnicity', 'Health'],
    'k-org': ['Org', 'Project', 'Product', 'Brand'],
    'k-addr': ['Address', 'Postcode', 'Region'],
    'k-net': ['Email', 'Ip', 'WeChat', 'QQ', 'Url', 'Account', 'Domain'],
    'k-custom': ['Custom'],
  };
  const table = {};
  for (const k of KIND_ORDER) table[k] = 'k-num';
  for (const [cls, kinds] of Object.entries(groups)) for (const k of kinds) table[k] = cls;
  return table;
})();

function kindLabel(kind) {
  return Object.hasOwn(KIND_LABEL, kind) ? KIND_LABEL[kind] : undefined;
}

function kindClass(kind) {
  return Object.hasOwn(KIND_CLASS, kind) ? KIND_CLASS[kind] : 'k-custom';
}

// Placeholders as people and assistants write them back: [人名1], 【机构 2】, ［Org3］. Any opening
// bracket may pair with any closing one. Use with matchAll/replace (global).
const PH_RE = /[[【［]\s*([\p{Script=Han}A-Za-z]+?)\s*(\d+)\s*[\]】］]/gu;

// The form in which the mapping table stores a placeholder matched by PH_RE.
function phKey(match) {
  return '[' + match[1] + match[2] + ']';
}

const $ = (id) => document.getElementById(id);

// Builds an element. `props`: class, text, title, hidden, disabled, value, ... are set as
// properties; names with a dash (data-*, aria-*, role-like attributes) and `role` as attributes;
// functions under on* names become listeners. Children: nodes, or anything else as text.
function el(tag, props, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props ?? {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = String(value);
    else if (key.startsWith('on') && typeof value === 'function') node.addEventListener(key.slice(2), value);
    else if (key.includes('-') || key === 'role' || key === 'for') node.setAttribute(key, String(value));
    else node[key] = value;
  }
  appendAll(node, children);
  return node;
}

// The same for SVG drawings (icons): every attribute is set as an attribute.
function svgEl(tag, attrs, ...children) {
  const node = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [key, value] of Object.entries(attrs ?? {})) node.setAttribute(key, String(value));
  return appendAll(node, children);
}

function appendAll(node, children) {
  for (const child of children.flat(Infinity)) {
    if (child === undefined || child === null || child === false) continue;
    node.append(child instanceof Node ? child : String(child));
  }
  return node;
}

// Replaces an element's content by the given children (text or nodes).
function fill(node, ...children) {
  node.replaceChildren();
  return appendAll(node, children);
}

function chip(kind, text) {
  return el('span', { class: 'chip ' + kindClass(kind) }, text ?? kindLabel(kind) ?? kind);
}

// Every offset the page exchanges counts Unicode code points, while the DOM counts UTF-16 units.
function codePoints(text) {
  return Array.from(text);
}

function unitToCp(text, unit) {
  return Array.from(text.slice(0, unit)).length;
}

// A text addressed by code points without an array of one string per character, which for a
// document of millions of characters would cost hundreds of megabytes. Only a text with characters
// outside the Basic Multilingual Plane keeps a table of where each code point begins.
function cpIndex(text) {
  if (!/[\uD800-\uDBFF]/.test(text)) {
    return { text, length: text.length, unit: (cp) => cp, cpAt: (unit) => unit, slice: (a, b) => text.slice(a, b) };
  }
  const starts = [];
  for (let u = 0; u < text.length; u++) {
    starts.push(u);
    const c = text.charCodeAt(u);
    if (c >= 0xd800 && c <= 0xdbff && u + 1 < text.length) u++;
  }
  starts.push(text.length);
  const table = Uint32Array.from(starts);
  const length = table.length - 1;
  const unit = (cp) => table[Math.max(0, Math.min(length, cp))];
  // The code point that holds UTF-16 unit `u`.
  const cpAt = (u) => {
    let lo = 0;
    let hi = length;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (table[mid] <= u) lo = mid; else hi = mid - 1;
    }
    return lo;
  };
  return { text, length, unit, cpAt, slice: (a, b) => text.slice(unit(a), unit(b)) };
}

// The number of code points of a text, without building anything.
function cpLength(text) {
  let n = text.length;
  for (const m of text.matchAll(/[\uD800-\uDBFF][\uDC00-\uDFFF]/g)) n -= m[0].length - 1;
  return n;
}

function cpToUnit(text, cp) {
  let unit = 0;
  for (const ch of text) {
    if (cp-- <= 0) break;
    unit += ch.length;
  }
  return unit;
}

// The last component of a path, for toasts ("…：合同（脱敏）.docx").
function baseName(path) {
  const parts = String(path ?? '').split(/[\\/]/).filter(Boolean);
  return parts.length ? parts[parts.length - 1] : String(path ?? '');
}

// A command error as the user reads it: without a leading "Error:" and the blanks after it.
function errText(e) {
  const text = e !== null && typeof e === 'object' && 'message' in e ? e.message : e;
  return String(text ?? '').replace(/^Error:\s*/, '');
}

function fmtSize(bytes) {
  if (bytes >= 1048576) return (bytes / 1048576).toFixed(1) + ' MB';
  return Math.max(1, Math.round(bytes / 1024)) + ' KB';
}

function fmtMiB(bytes) {
  return (bytes / 1048576).toFixed(1);
}

// ===================================================================================== 3. Frame

// --- toasts
let toastTimer = 0;

function toast(message, ms = 2200) {
  const node = $('toast');
  node.textContent = String(message ?? '');
  placeToast(node);
  node.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => node.classList.remove('show'), ms);
}

// A toast stands above the feet of the active view's panes, where the buttons, the summary and the
// progress line are, so it never hides one of them while it is shown.
function placeToast(node) {
  let top = innerHeight;
  for (const foot of document.querySelectorAll('.view.active .pane-foot')) {
    const r = foot.getBoundingClientRect();
    if (r.height > 0) top = Math.min(top, r.top);
  }
  node.style.bottom = top < innerHeight ? Math.round(innerHeight - top + 12) + 'px' : '';
}

function toastError(e) {
  toast(errText(e), 7000);
}

// A command whose failure the user must see: the error becomes a toast and the answer null, so
// callers treat a failure like a cancelled dialog.
async function callShowingError(cmd, args) {
  try {
    return await call(cmd, args);
  } catch (e) {
    toastError(e);
    return null;
  }
}

// --- faults of the page's own script, sent once each, at most 31 per page load
const CLIENT_ERROR_MAX_CHARS = 300;
const CLIENT_ERROR_MAX_SENT = 30;
const sentClientErrors = new Set();

function logClientError(message) {
  const text = Array.from(String(message ?? '')).slice(0, CLIENT_ERROR_MAX_CHARS).join('');
  if (!text || sentClientErrors.has(text) || sentClientErrors.size > CLIENT_ERROR_MAX_SENT) return;
  sentClientErrors.add(text);
  call('log_client_error', { message: text }).catch(() => {});
}

function installErrorHooks() {
  window.addEventListener('error', (e) => {
    logClientError(`${e.message} @ ${baseName(e.filename)}:${e.lineno}:${e.colno}`);
  });
  window.addEventListener('unhandledrejection', (e) => {
    const reason = e.reason;
    // A string is a command's user-facing message that no view caught: not a fault of the page.
    if (typeof reason === 'string') return;
    let text = '未处理的错误：' + (typeof reason?.message === 'string' ? reason.message : String(reason));
    const where = reason && typeof reason.stack === 'string' ? reason.stack.split('\n')[1] : undefined;
    if (where && where.trim()) text += ' @ ' + where.trim();
    logClientError(text);
  });
}

installErrorHooks();

// --- status pills, refreshed at start, every 3 s and after actions that change the mapping table
const frame = { version: '', modelError: null, statusSeen: false, mapCount: null };

// Key names as the keyboard in front of the user labels them.
const ON_MAC = /^(Mac|iPhone|iPad|iPod)/.test(navigator.platform ?? '');
const KEYS = ON_MAC
  ? { undo: '⌘Z', redo: '⇧⌘Z', mask: '⌥⌘Z', restore: '⌥⌘R' }
  : { undo: 'Ctrl+Z', redo: 'Ctrl+Shift+Z', mask: 'Ctrl+Alt+Z', restore: 'Ctrl+Alt+R' };

function showKeyNames() {
  $('undoBtn').title = `撤销（${KEYS.undo}）`;
  $('redoBtn').title = `重做（${KEYS.redo}）`;
  if (frame.statusSeen) return;
  $('shortcutHint').textContent = `${KEYS.mask} 剪贴板一键脱敏 · ${KEYS.restore} 一键还原`;
  $('src').placeholder = $('src').placeholder.replace('⌥⌘Z', KEYS.mask);
}

async function refreshStatus() {
  let s;
  try {
    s = await call('status');
  } catch {
    return;
  }
  if (!s) return;
  if (!frame.statusSeen) {
    frame.statusSeen = true;
    const [maskKey = KEYS.mask, restoreKey = KEYS.restore] = Array.isArray(s.shortcuts) ? s.shortcuts : [];
    $('shortcutHint').textContent = `${maskKey} 剪贴板一键脱敏 · ${restoreKey} 一键还原`;
    $('src').placeholder = $('src').placeholder.replace(KEYS.mask, maskKey);
  }
  frame.version = String(s.version ?? '');
  frame.modelError = s.model_error ?? null;
  const pill = $('modelPill');
  const failed = frame.modelError !== null;
  pill.classList.toggle('ready', !!s.model_ready);
  pill.classList.toggle('error', failed);
  pill.querySelector('.pill-text').textContent = failed
    ? '模型加载失败，仅用规则识别'
    : s.model_ready ? '本地模型已就绪' : '模型加载中，先用规则识别';
  pill.title = failed ? `${frame.modelError}\n（点一下复制错误信息，发给客服）` : '';
  $('mapCount').textContent = String(s.mapping_count ?? 0);
  // The table changed outside the page (the clipboard shortcut, an import): the placeholders shown
  // must be the ones copying will give.
  const count = Number(s.mapping_count ?? 0);
  if (frame.mapCount !== null && count !== frame.mapCount && state.preview) updatePreview();
  frame.mapCount = count;
  $('aboutVersion').textContent = 'v' + frame.version;
}

$('modelPill').addEventListener('click', () => {
  if (frame.modelError === null) return;
  openErr('error', `澜栖文鉴 v${frame.version}\n${frame.modelError}`);
});

// --- tabs
function activeView() {
  return document.querySelector('.tab.active')?.dataset.view ?? 'mask';
}

function switchTab(name) {
  for (const tab of document.querySelectorAll('.tab')) {
    const on = tab.dataset.view === name;
    tab.classList.toggle('active', on);
    tab.setAttribute('aria-selected', String(on));
  }
  for (const view of document.querySelectorAll('.view')) {
    view.classList.toggle('active', view.id === 'view-' + name);
  }
  if (name === 'mapping') renderMapping();
  if (name === 'dict') loadDict();
}

// --- the two panes of the masking and restore views: their heads take the height of the taller
// one, so that the bodies start level however their tools wrap. Done again when the window's size
// changes (the view is watched: nothing set here changes its size) and when tools come or go.
function alignHeads(view) {
  const heads = [...view.querySelectorAll(':scope > .pane > .pane-head')];
  for (const head of heads) head.style.minHeight = '';
  const tallest = Math.max(...heads.map((head) => head.offsetHeight));
  if (tallest > 0) for (const head of heads) head.style.minHeight = tallest + 'px';
}

// --- file drops, delivered by the shell as drag-enter / drag-leave / drag-drop {paths}
const DROP_SUB = {
  batch: '添加到批量列表（可以一次拖多个文件或文件夹）',
  restore: '把占位符换回原文后另存（需要本次会话的映射表）',
  other: '支持 Word、Excel、PPT（含旧版）、PDF（含扫描件）、图片和文本文件',
};

function onDragEnter() {
  const view = activeView();
  $('dropSub').textContent = DROP_SUB[view === 'batch' || view === 'restore' ? view : 'other'];
  document.body.classList.add('dragging');
}

function onDragLeave() {
  document.body.classList.remove('dragging');
}

function onDrop(e) {
  document.body.classList.remove('dragging');
  const paths = Array.isArray(e?.payload?.paths) ? e.payload.paths : [];
  const view = activeView();
  if (view === 'batch') {
    if (paths.length) call('batch_expand', { paths }).then(batchAdd, toastError);
  } else if (paths.length) {
    if (view === 'restore') restoreFile(paths[0]);
    else openFile(paths[0]);
  }
}

// --- a file handed over by the operating system (at start and on "open-file")
async function openPending() {
  let path;
  try {
    path = await call('take_pending_file');
  } catch {
    return;
  }
  if (!path) return;
  switchTab('mask');
  openFile(path);
}

// ============================================================================== 4. Masking view
// Entry points used by the frame and other views: state, runDetect, srcChanged (the 500 ms
// watcher), updatePreview, render, activeSpans, allSpans, isOn, setOn, isUnsure, snapshot,
// openFile, showFile, closeFile. Paged documents use the page views' renderPages, resetPages,
// setSrcView, drawOverlays and jumpToPage when that section provides them.

const state = {
  text: '', fullText: '', chars: cpIndex(''), detected: [], manual: [], kept: new Set(),
  unsureOn: new Set(), customs: new Map(), strict: false, preview: null, mode: 'highlight',
  file: null, pageBoxes: [], srcView: 'text', undo: [], redo: [], histText: '',
  // The text whose detection answer is stored in `detected` (null: none yet for this document).
  // Copy and export stay off while the box holds anything else: the stored spans would be
  // applied to a text they were not found in.
  answered: '',
};

const DETECT_DELAY_MS = 220;
const UNDO_MAX = 100;
const EMPTY_RESULT = '识别出的敏感信息会在这里高亮。点击某一处可以改为保留原文。';
const NOTHING_FOUND = '没有识别到敏感信息。';
const DETECTING = '正在识别…';
// A detection running this long shows the pending mark over a result already drawn.
const DETECTING_MARK_MS = 400;

const SAMPLE = '甲方：杭州澜舟信息科技有限公司，法定代表人王晓东，联系电话 138 1234 5678，'
  + '身份证号 110105199003071239。乙方联系人李梅，住址：杭州市西湖区文三路 398 号 5 幢 1203 室，'
  + '微信号 limei_2024。\n\n'
  + '甲方应于 2025 年 6 月 30 日前向乙方支付服务费人民币 12.5 万元，汇入中国工商银行杭州文三路支行，'
  + '账号 6222 0212 0300 1234 565。项目对接由华为公司的刘经理负责。\n\n'
  + '（以上为示例，人名、单位、号码和地址均为虚构。）';

let detectTimer = 0;
let detectSeq = 0;
let previewSeq = 0;

// The page views are a section of their own; until it provides its functions, a paged document
// is reviewed as text.
function pageViewsReady() {
  return typeof renderPages === 'function';
}

function fileHasPages() {
  return !!state.file && Array.isArray(state.file.pages) && state.file.pages.length > 0 && pageViewsReady();
}

// --- span states
function spanKey(s) {
  return s.start + ':' + s.end;
}

function isManual(s) {
  return state.manual.includes(s);
}

function isUnsure(s) {
  return s.source === 'Unsure';
}

function isOn(s) {
  if (isManual(s)) return true;
  if (isUnsure(s) && !state.strict) return state.unsureOn.has(spanKey(s));
  return !state.kept.has(spanKey(s));
}

function setOn(s, on) {
  const key = spanKey(s);
  if (isUnsure(s) && !state.strict) {
    if (on) state.unsureOn.add(key); else state.unsureOn.delete(key);
  } else if (on) {
    state.kept.delete(key);
  } else {
    state.kept.add(key);
  }
}

// Kept until the findings or the marks change: a long document has hundreds of thousands.
let allCache = { detected: null, manual: null, count: -1, spans: [] };

function allSpans() {
  const c = allCache;
  if (c.detected === state.detected && c.manual === state.manual && c.count === state.manual.length) return c.spans;
  const overlaps = (a, b) => a.start < b.end && b.start < a.end;
  const detected = state.manual.length
    ? state.detected.filter((d) => !state.manual.some((m) => overlaps(d, m))) : state.detected;
  // Array sort is stable: on equal starts detected findings stay before manual marks.
  const spans = [...detected, ...state.manual].sort((a, b) => a.start - b.start);
  allCache = { detected: state.detected, manual: state.manual, count: state.manual.length, spans };
  return spans;
}

function activeSpans() {
  return allSpans().filter(isOn);
}

// What the native side receives of a span: exactly these four fields.
function wireSpans() {
  return activeSpans().map(({ start, end, kind, source }) => ({ start, end, kind, source }));
}

function spanText(s) {
  return state.chars.slice(s.start, s.end);
}

// --- outputs: copy, export and blacked-out export
// The source box's text. A document's text cannot change in its read-only box, so it is read once:
// reading a box of millions of characters builds a new string every time.
let docText = null;

function srcValue() {
  const src = $('src');
  return src.readOnly && docText !== null ? docText : src.value;
}

function outputsReady() {
  return state.answered !== null && state.answered === srcValue();
}

function updateOutputs() {
  const ready = outputsReady();
  $('copyBtn').disabled = !ready || !state.text.trim();
  $('exportBtn').disabled = !ready;
  $('redactBtn').disabled = !ready;
}

// --- detection
function srcChanged() {
  // A scheduled detection reads the box when it runs.
  return !detectTimer && !$('src').readOnly && $('src').value !== state.fullText;
}

function runDetect() {
  clearTimeout(detectTimer);
  updateOutputs();
  detectTimer = setTimeout(() => {
    detectTimer = 0;
    detectNow();
  }, DETECT_DELAY_MS);
  showDetecting();
}

// --- the pending detection: a long document takes minutes, and the native side reports no
// progress for it; an empty result pane would look as if nothing had been found.
let detectPending = false;
let detectSince = 0;
let detectMarkTimer = 0;

function detecting() {
  return detectPending || (detectTimer !== 0 && srcValue().trim() !== '');
}

function showDetecting() {
  const pending = detecting();
  const empty = $('out').firstElementChild;
  if (!state.preview && empty?.classList.contains('empty') && !empty.classList.contains('rv-empty')) {
    empty.textContent = pending ? DETECTING : EMPTY_RESULT;
  }
  $('detectBusy').hidden = !(detectPending && state.preview && Date.now() - detectSince >= DETECTING_MARK_MS);
}

function setDetectPending(on) {
  detectPending = on;
  clearTimeout(detectMarkTimer);
  if (on) {
    detectSince = Date.now();
    detectMarkTimer = setTimeout(showDetecting, DETECTING_MARK_MS);
  }
  showDetecting();
}

function clearHistory() {
  state.undo = [];
  state.redo = [];
  updateUndoButtons();
}

async function detectNow() {
  const text = srcValue();
  state.fullText = text;
  $('charCount').textContent = cpLength(text) + ' 字';
  if (!text.trim()) {
    Object.assign(state, {
      text, chars: cpIndex(text), detected: [], manual: [], kept: new Set(), unsureOn: new Set(),
      preview: null, answered: text, histText: '',
    });
    forgetDerived();
    jumpAt.clear();
    clearHistory();
    render();
    return;
  }
  if (text !== state.histText) {
    state.histText = text;
    clearHistory();
  }
  let spans;
  const seq = ++detectSeq;
  setDetectPending(true);
  try {
    spans = await call('detect', { text });
  } catch {
    if (seq === detectSeq) setDetectPending(false);
    return;   // the previous result stays; the next edit or re-detection tries again
  }
  if (seq === detectSeq) setDetectPending(false);
  if (!Array.isArray(spans) || srcValue() !== text) return;
  state.text = text;
  state.chars = cpIndex(text);
  state.detected = spans;
  state.manual = state.manual.filter((m) => spanText(m) === m.text);
  state.answered = text;
  updateOutputs();
  updatePreview();
}

async function updatePreview() {
  const seq = ++previewSeq;
  const text = state.text;
  let preview;
  try {
    preview = await call('preview', { text, spans: wireSpans() });
  } catch {
    return;
  }
  if (seq !== previewSeq || text !== state.text) return;
  state.preview = preview ?? null;
  render();
}

// --- drawing
function render() {
  updateOutputs();
  showDetecting();
  const out = $('out');
  out.classList.toggle('list-mode', state.mode === 'list');
  out.classList.toggle('page-mode', state.mode === 'page');
  if (!(state.mode === 'highlight' || (state.mode === 'page' && !fileHasPages())) || !state.preview) forgetBlocks();
  if (state.mode !== 'list' || !state.preview) forgetList();
  if (!state.preview) {
    fill(out, el('div', { class: 'empty', text: detecting() ? DETECTING : EMPTY_RESULT }));
    summaryItems = { items: [], pending: null };
    fill($('summary'));
    return;
  }
  if (state.mode === 'masked') {
    fill(out, String(state.preview.masked ?? ''));
  } else if (state.mode === 'list') {
    renderList();
  } else if (state.mode === 'page' && fileHasPages()) {
    renderPages();
  } else {
    renderHighlight(out);
  }
  renderSummary();
}

// Placeholder of each active span, by key: the preview's masked segments follow the active spans
// one to one, in start order.
// What drawing derives from one preview (placeholders by key, the review list's groups), kept
// until the next preview: switching modes redraws a long document without counting it again.
// Drawing follows previews; a click acts on the state as it is now and derives afresh.
let derived = { preview: null, spans: null };

function forgetDerived() {
  derived = { preview: null, spans: null };
  allCache = { detected: null, manual: null, count: -1, spans: [] };
}

function derivedNow() {
  if (derived.preview !== state.preview || derived.spans !== allSpans()) derived = { preview: state.preview, spans: allSpans() };
  return derived;
}

function drawnPlaceholders() {
  const d = derivedNow();
  d.phs ??= placeholders();
  return d.phs;
}

function placeholders() {
  const phs = (state.preview?.segments ?? []).filter((g) => g.placeholder !== null && g.placeholder !== undefined)
    .map((g) => String(g.placeholder));
  const byKey = new Map();
  activeSpans().forEach((s, i) => byKey.set(spanKey(s), phs[i] ?? ''));
  return byKey;
}

function findingTitle(s, on, ph) {
  const unsure = isUnsure(s) && !isManual(s);
  if (!on && unsure) return '可能是' + (kindLabel(s.kind) ?? '敏感信息') + '，模型拿不准，请核对；点击替换';
  if (!on) return '已保留原文，点击恢复脱敏';
  if (unsure) return '模型拿不准，' + (state.strict ? '严格模式下' : '你选择了') + '替换为 ' + ph + '；点击改为保留原文';
  return '将替换为 ' + ph + '，点击改为保留原文';
}

function findingNode(s, phs) {
  const on = isOn(s);
  const manual = isManual(s);
  const ph = on ? phs.get(spanKey(s)) ?? '' : '';
  const cls = ['ent', kindClass(s.kind)];
  if (!on) cls.push('kept');
  if (isUnsure(s) && !manual) cls.push('unsure');
  return el('span', {
    class: cls.join(' '), 'data-key': spanKey(s), 'data-manual': manual ? '1' : '0',
    title: findingTitle(s, on, ph),
  }, spanText(s), el('span', { class: 'ph' }, ph));
}

// The text from `from` to `to` with the findings of drawn[i..j) in it.
function textParts(from, to, drawn, i, j, phs) {
  const parts = [];
  let cursor = from;
  for (let k = i; k < j; k++) {
    const s = drawn[k];
    if (s.start > cursor) parts.push(state.chars.slice(cursor, s.start));
    parts.push(findingNode(s, phs));
    cursor = s.end;
  }
  if (cursor < to) parts.push(state.chars.slice(cursor, to));
  return parts;
}

function renderHighlight(out) {
  const phs = drawnPlaceholders();
  // Findings that start inside an earlier one are not drawn.
  const drawn = [];
  let cursor = 0;
  for (const s of allSpans()) {
    if (s.start < cursor) continue;
    drawn.push(s);
    cursor = s.end;
  }
  if (drawn.length === 0 && state.chars.length === 0) {
    fill(out, el('div', { class: 'empty', text: NOTHING_FOUND }));
  } else if (state.chars.length >= LONG_TEXT_CHARS) {
    renderBlocks(out, drawn, phs);
  } else {
    forgetBlocks();
    fill(out, textParts(0, state.chars.length, drawn, 0, drawn.length, phs));
  }
}

// --- long texts: drawn only where they are seen
// The text is cut into blocks at line ends. A block within BLOCK_MARGIN_PX of the visible part is
// drawn; any other is an empty box of its measured height, or of an estimate from the heights
// measured so far. Blocks, heights and the scroll position survive redrawing the same text.
const LONG_TEXT_CHARS = 60000;
const BLOCK_CHARS = 3000;
const BLOCK_MARGIN_PX = 800;
const blocks = { text: null, width: 0, list: [], drawn: [], phs: null, observer: null, perChar: 0 };

function cutBlocks(chars) {
  const list = [];
  for (let start = 0; start < chars.length;) {
    let end = Math.min(chars.length, start + BLOCK_CHARS);
    if (end < chars.length) {
      const nl = chars.text.indexOf('\n', chars.unit(end));
      if (nl >= 0 && chars.cpAt(nl) < start + 3 * BLOCK_CHARS) end = chars.cpAt(nl) + 1;
    }
    list.push({ start, end, height: 0, node: null, shown: false });
    start = end;
  }
  return list;
}

function renderBlocks(out, drawn, phs) {
  const width = out.clientWidth;
  if (blocks.text !== state.text || blocks.width !== width || !out.contains(blocks.list[0]?.node ?? null)) {
    blocks.text = state.text;
    blocks.width = width;
    blocks.list = cutBlocks(state.chars);
    blocks.perChar = 0;
    blocks.list.forEach((b, i) => { b.node = el('div', { class: 'vblock', 'data-b': i }); });
    blocks.observer?.disconnect();
    blocks.observer = new IntersectionObserver(onBlocksSeen, { root: out, rootMargin: `${BLOCK_MARGIN_PX}px 0px` });
    const scroll = out.scrollTop;
    fill(out, blocks.list.map((b) => b.node));
    for (const b of blocks.list) blocks.observer.observe(b.node);
    out.scrollTop = scroll;
  }
  blocks.drawn = drawn;
  blocks.phs = phs;
  // Each block's findings: the drawn ones that start inside it (no finding crosses a cut, which
  // lies after a line break or at a finding's end).
  let k = 0;
  let prevEnd = 0;
  for (const b of blocks.list) {
    b.start = Math.max(b.start, prevEnd);
    b.end = Math.max(b.end, b.start);
    while (k < drawn.length && drawn[k].start < b.start) k++;
    b.from = k;
    while (k < drawn.length && drawn[k].start < b.end) k++;
    b.to = k;
    if (b.to > b.from) b.end = Math.max(b.end, Math.min(state.chars.length, drawn[b.to - 1].end));
    prevEnd = b.end;
  }
  for (const b of blocks.list) {
    if (b.shown) drawBlock(b); else sizeBlock(b);
  }
}

function sizeBlock(b) {
  const guess = (b.end - b.start) * (blocks.perChar || 0.9);
  b.node.style.height = Math.max(1, Math.round(b.height || guess)) + 'px';
}

function drawBlock(b) {
  b.node.style.height = '';
  fill(b.node, textParts(b.start, b.end, blocks.drawn, b.from, b.to, blocks.phs));
  b.shown = true;
  b.height = b.node.offsetHeight;
  // Later estimates follow what was measured.
  let chars = 0;
  let height = 0;
  for (const x of blocks.list) {
    if (!x.height) continue;
    chars += x.end - x.start;
    height += x.height;
  }
  blocks.perChar = chars ? height / chars : 0;
}

function onBlocksSeen(entries) {
  for (const entry of entries) {
    const b = blocks.list[Number(entry.target.dataset.b)];
    if (!b) continue;
    if (entry.isIntersecting && !b.shown) {
      drawBlock(b);
    } else if (!entry.isIntersecting && b.shown) {
      b.shown = false;
      b.node.replaceChildren();
      sizeBlock(b);
    }
  }
}

function forgetBlocks() {
  blocks.observer?.disconnect();
  Object.assign(blocks, { text: null, width: 0, list: [], drawn: [], phs: null, observer: null, perChar: 0 });
}

// The finding element of a span in the highlight view, drawing its block first when the text is
// drawn in blocks.
function entNode(s) {
  const key = spanKey(s);
  const b = blocks.text === state.text ? blocks.list.find((x) => s.start >= x.start && s.start < x.end) : null;
  if (b && !b.shown) drawBlock(b);
  const root = b ? b.node : $('out');
  return [...root.querySelectorAll('.ent')].find((n) => n.dataset.key === key) ?? null;
}

function summaryCounts() {
  const perKind = new Map();
  const distinct = new Set();
  const active = activeSpans();
  for (const s of active) {
    perKind.set(s.kind, (perKind.get(s.kind) ?? 0) + 1);
    distinct.add(s.kind + '\u0000' + spanText(s));
  }
  const pending = state.detected.filter((s) => isUnsure(s) && !isOn(s)).length;
  return { perKind, distinct: distinct.size, total: active.length, pending };
}

function renderSummary() {
  const d = derivedNow();
  d.counts ??= summaryCounts();
  const { perKind, distinct, total, pending } = d.counts;
  const items = [];
  if (total) {
    items.push(el('span', {
      class: 'sum-total', title: `替换 ${total} 处，涉及 ${distinct} 个不同的内容`,
    }, `共 ${total} 处`));
    for (const [kind, n] of perKind) items.push(chip(kind, `${kindLabel(kind) ?? kind} ${n}`));
  } else {
    items.push(el('span', { class: 'sum-none', text: '未发现需要脱敏的内容' }));
  }
  let pendingChip = null;
  if (pending) {
    pendingChip = el('span', {
      class: 'chip sum-pending',
      title: '模型拿不准是不是敏感信息，在「核对」里用虚线标出，点一下就替换；打开「严格模式」会全部替换',
    }, `${pending} 处待确认`);
  }
  summaryItems = { items, pending: pendingChip };
  fitSummary();
}

// The summary holds at most two rows beside the buttons, one row when the buttons need lines of
// their own below it. Kind chips that do not fit are folded from the end into one "+N" button
// that opens the review list; the total and the pending count always stay.
let summaryItems = { items: [], pending: null };

// Items of one row differ in height by a pixel or two; a new row starts a line's height lower.
function summaryRows(box) {
  let rows = 0;
  let rowTop = -Infinity;
  for (const child of box.children) {
    if (child.offsetTop < rowTop + 10) continue;
    rows++;
    rowTop = child.offsetTop;
  }
  return rows;
}

function fitSummary() {
  const box = $('summary');
  const { items, pending } = summaryItems;
  fill(box, items, pending);
  if (!box.offsetParent) return;
  const actions = box.parentNode.querySelector('.actions');
  const below = actions.offsetTop >= box.offsetTop + box.offsetHeight - 1;
  const SUMMARY_ROWS = below ? 1 : 2;
  if (summaryRows(box) <= SUMMARY_ROWS) return;
  const shown = [...items];
  const more = el('button', { class: 'chip sum-more', type: 'button', onclick: () => { setMode('list'); render(); } });
  while (shown.length > 1) {
    const folded = items.slice(shown.length - 1).filter((n) => n.classList.contains('chip'));
    shown.pop();
    more.textContent = '+' + folded.length;
    more.title = '还有 ' + folded.map((n) => n.textContent).join('、') + '；点击打开清单';
    fill(box, shown, more, pending);
    if (summaryRows(box) <= SUMMARY_ROWS) return;
  }
}

// Fitted again when the window's size changes: the view is watched, whose size, unlike the foot's,
// does not change with the fitting.
const viewWatch = new ResizeObserver((entries) => {
  for (const { target } of entries) {
    alignHeads(target);
    if (target.id !== 'view-mask') continue;
    fitSummary();
    placeListHead();
    clearTimeout(relayoutTimer);
    relayoutTimer = setTimeout(relayoutLong, RELAYOUT_DELAY_MS);
  }
});

// A long text's blocks keep the heights they had at the old width: once the size has settled they
// are cut and measured again, each pane keeping its place in the text.
const RELAYOUT_DELAY_MS = 200;
let relayoutTimer = 0;

function relayoutLong() {
  const place = (node) => node.scrollTop / Math.max(1, node.scrollHeight - node.clientHeight);
  const view = $('srcView');
  if (!view.hidden && srcBlocks.chars && view.clientWidth && view.clientWidth !== srcBlocks.width) {
    const at = place(view);
    forgetSrcView();
    buildSrcView();
    view.scrollTop = Math.round(at * (view.scrollHeight - view.clientHeight));
  }
  const out = $('out');
  if (blocks.text === state.text && blocks.list.length && out.clientWidth && out.clientWidth !== blocks.width) {
    const at = place(out);
    forgetBlocks();
    render();
    out.scrollTop = Math.round(at * (out.scrollHeight - out.clientHeight));
  }
}
viewWatch.observe($('view-mask'));
viewWatch.observe($('view-restore'));

function setMode(mode) {
  state.mode = mode;
  for (const b of document.querySelectorAll('.pane-out .seg-btn[data-mode]')) {
    b.classList.toggle('active', b.dataset.mode === mode);
  }
}

for (const b of document.querySelectorAll('.pane-out .seg-btn[data-mode]')) {
  b.addEventListener('click', () => {
    setMode(b.dataset.mode);
    render();
  });
}

$('out').addEventListener('click', (e) => {
  if (state.mode === 'list') {
    onListClick(e);
    return;
  }
  if (state.mode !== 'highlight' && !(state.mode === 'page' && !fileHasPages())) return;
  const node = e.target.closest('.ent');
  if (!node || !$('out').contains(node)) return;
  const key = node.dataset.key;
  if (node.dataset.manual === '1') {
    snapshot();
    state.manual = state.manual.filter((m) => spanKey(m) !== key);
  } else {
    const s = state.detected.find((d) => spanKey(d) === key);
    if (!s) return;
    snapshot();
    setOn(s, !isOn(s));
  }
  updatePreview();
});

// --- manual marks
function selectionInSource() {
  if (srcLong()) {
    const sel = getSelection();
    if (!sel.rangeCount || sel.isCollapsed) return null;
    const r = sel.getRangeAt(0);
    const start = srcViewPoint(r.startContainer, r.startOffset);
    const end = srcViewPoint(r.endContainer, r.endOffset);
    return start === null || end === null || start >= end ? null : { value: docText, start, end };
  }
  const src = $('src');
  const value = src.value;
  const from = Math.min(src.selectionStart, src.selectionEnd);
  const to = Math.max(src.selectionStart, src.selectionEnd);
  if (from === to) return null;
  const start = unitToCp(value, from);
  return { value, start, end: start + codePoints(value.slice(from, to)).length };
}

function markSelection() {
  if (state.srcView === 'pages' && fileHasPages()) {
    toast('左边切到「文字」，选中文字后再标记；也可以在右边页面上「框选涂抹」', 4000);
    return;
  }
  const sel = selectionInSource();
  if (!sel) {
    toast('先在左边选中要隐藏的文字');
    return;
  }
  // Offsets count the box's own text; if it changed since the last detection, the marks wait for
  // the detection of the new text, which keeps them where their text still stands.
  const chars = sel.value === state.text ? state.chars : cpIndex(sel.value);
  const len = sel.end - sel.start;
  const text = chars.slice(sel.start, sel.end);
  if (!text.trim()) {
    toast('选中的是空白');
    return;
  }
  snapshot();
  const positions = [sel.start];
  if ($('markAll').checked) {
    // A scan from the beginning that jumps past each match.
    for (let u = chars.text.indexOf(text); u >= 0; u = chars.text.indexOf(text, u + text.length)) {
      const at = chars.cpAt(u);
      if (at !== sel.start) positions.push(at);
    }
  }
  const kind = $('markKind').value;
  for (const start of positions) {
    const end = start + len;
    state.manual = state.manual.filter((m) => !(m.start < end && start < m.end));
    state.manual.push({ start, end, kind, source: 'Dict', text });
  }
  if (positions.length > 1) {
    const shown = codePoints(text);
    toast(`已标记 ${positions.length} 处「${shown.length > 12 ? shown.slice(0, 12).join('') + '…' : text}」`);
  }
  if (sel.value === state.text) updatePreview();
  else runDetect();
}

$('markBtn').addEventListener('click', markSelection);

// --- undo and redo
function snapState() {
  return {
    manual: state.manual.map((m) => ({ ...m })),
    kept: new Set(state.kept),
    unsureOn: new Set(state.unsureOn),
    pageBoxes: state.pageBoxes.map((b) => ({ page: b.page, r: [...b.r] })),
  };
}

function updateUndoButtons() {
  $('undoBtn').disabled = state.undo.length === 0;
  $('redoBtn').disabled = state.redo.length === 0;
}

function snapshot() {
  state.undo.push(snapState());
  if (state.undo.length > UNDO_MAX) state.undo.shift();
  state.redo = [];
  updateUndoButtons();
}

function restoreSnap(from, to) {
  const snap = from.pop();
  if (!snap) return;
  to.push(snapState());
  Object.assign(state, snap);
  updateUndoButtons();
  updatePreview();
}

function undo() {
  restoreSnap(state.undo, state.redo);
}

function redo() {
  restoreSnap(state.redo, state.undo);
}

$('undoBtn').addEventListener('click', undo);
$('redoBtn').addEventListener('click', redo);

function isEditableBox(node) {
  if (!(node instanceof HTMLElement)) return false;
  if (node.isContentEditable) return true;
  const textual = node instanceof HTMLTextAreaElement
    || (node instanceof HTMLInputElement && /^(text|search|url|email|tel|password|number)$/.test(node.type));
  return textual && !node.readOnly && !node.disabled;
}

document.addEventListener('keydown', (e) => {
  // Alt is left out: Ctrl+Alt+Z is the clipboard shortcut on some systems.
  if (!(e.metaKey || e.ctrlKey) || e.altKey || e.key.toLowerCase() !== 'z') return;
  if (activeView() !== 'mask' || isEditableBox(e.target)) return;
  if (document.querySelector('.modal:not([hidden])')) return;   // a dialog covers the view
  e.preventDefault();
  if (e.shiftKey) redo(); else undo();
});

// --- sample and clear
$('sampleBtn').addEventListener('click', () => {
  if (state.file) closeFile();
  $('src').value = SAMPLE;
  runDetect();
});

$('clearBtn').addEventListener('click', () => {
  if (state.file) {
    closeFile();
    return;
  }
  $('src').value = '';
  runDetect();
});

// --- documents
async function openFile(path) {
  const info = path ? await callShowingError('open_path', { path }) : await callShowingError('open_file');
  if (!info) return;
  showFile(info);
  if (info.ocr) toast('文字识别完成，请在左侧核对识别结果', 3000);
}

function fileNote(info) {
  if (info.ocr) return '扫描件 / 图片：文字是识别出来的，可能有错字，请重点核对；将导出为 .docx';
  if (info.converted_from === 'pdf') return 'PDF 将导出为 .docx（只保留文字，不保留版式；也可以直接复制脱敏文本）';
  if (info.converted_from) {
    return `旧版 .${info.converted_from}，将导出为 .${info.export_ext}（保留文字和表格，不保留字体和版式）`;
  }
  return '';
}

function resetPageViews() {
  if (typeof resetPages === 'function') resetPages();
}

function showSrcView(view) {
  state.srcView = view;
  if (typeof setSrcView === 'function') {
    setSrcView(view);
  } else {
    showSrcText(true);
    $('srcPages').hidden = true;
  }
}

// --- the text of a long document: a text box lays out all of its millions of characters again
// whenever it is shown (every switch back to this tab), so such a text is shown read-only in
// blocks drawn near the visible part, like the result. The box keeps the text, hidden.
const LONG_SOURCE_UNITS = 200000;
const srcBlocks = { chars: null, width: 0, list: [], observer: null, perChar: 0 };

function srcLong() {
  return !!state.file && docText !== null && docText.length >= LONG_SOURCE_UNITS;
}

// The element that shows the source text: the box, or the long document's view.
function srcBox() {
  return srcLong() ? $('srcView') : $('src');
}

function showSrcText(shown) {
  const long = srcLong();
  $('src').hidden = !shown || long;
  $('srcView').hidden = !shown || !long;
  if (shown && long) buildSrcView();
}

function buildSrcView() {
  if (srcBlocks.chars?.text === docText) return;
  forgetSrcView();
  const view = $('srcView');
  srcBlocks.chars = cpIndex(docText);
  srcBlocks.width = view.clientWidth;
  srcBlocks.list = cutBlocks(srcBlocks.chars);
  srcBlocks.observer = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      const b = srcBlocks.list[Number(entry.target.dataset.b)];
      if (entry.isIntersecting && !b.shown) drawSrcBlock(b);
      else if (!entry.isIntersecting && b.shown) {
        b.shown = false;
        b.node.replaceChildren();
        sizeSrcBlock(b);
      }
    }
  }, { root: view, rootMargin: `${BLOCK_MARGIN_PX}px 0px` });
  srcBlocks.list.forEach((b, i) => {
    b.node = el('div', { class: 'vblock', 'data-b': i });
    sizeSrcBlock(b);
  });
  fill(view, srcBlocks.list.map((b) => b.node));
  view.scrollTop = 0;
  for (const b of srcBlocks.list) srcBlocks.observer.observe(b.node);
}

function sizeSrcBlock(b) {
  b.node.style.height = Math.max(1, Math.round(b.height || (b.end - b.start) * (srcBlocks.perChar || 0.9))) + 'px';
}

function drawSrcBlock(b) {
  b.node.style.height = '';
  b.node.textContent = srcBlocks.chars.slice(b.start, b.end);
  b.shown = true;
  b.height = b.node.offsetHeight;
  let chars = 0;
  let height = 0;
  for (const x of srcBlocks.list) {
    if (!x.height) continue;
    chars += x.end - x.start;
    height += x.height;
  }
  srcBlocks.perChar = chars ? height / chars : 0;
}

function forgetSrcView() {
  srcBlocks.observer?.disconnect();
  Object.assign(srcBlocks, { chars: null, width: 0, list: [], observer: null, perChar: 0 });
  $('srcView').replaceChildren();
}

// Code-point position of a point of the document's selection in the long source view.
function srcViewPoint(node, offset) {
  const holder = (node.nodeType === Node.TEXT_NODE ? node.parentNode : node)?.closest?.('.vblock');
  if (!holder || !$('srcView').contains(holder)) return null;
  const b = srcBlocks.list[Number(holder.dataset.b)];
  if (node.nodeType !== Node.TEXT_NODE) return offset > 0 ? b.end : b.start;
  return b.start + cpLength(node.data.slice(0, offset));
}

// Selects code points [start, end) in the long source view and scrolls them to its middle.
function selectInSrcView(start, end) {
  const b = srcBlocks.list.find((x) => start >= x.start && start < x.end);
  if (!b) return;
  if (!b.shown) drawSrcBlock(b);
  const text = b.node.firstChild;
  if (!text) return;
  const chars = srcBlocks.chars;
  const unit = (cp) => Math.min(text.data.length, chars.unit(cp) - chars.unit(b.start));
  const range = document.createRange();
  range.setStart(text, unit(start));
  range.setEnd(text, unit(Math.min(end, b.end)));
  const sel = getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
  const view = $('srcView');
  const at = range.getBoundingClientRect();
  view.scrollTop += at.top - view.getBoundingClientRect().top - view.clientHeight / 2;
}

function showFile(info) {
  clearTimeout(detectTimer);
  detectTimer = 0;
  previewSeq++;   // a preview still on its way belongs to the previous text
  Object.assign(state, {
    file: info, detected: [], preview: null, manual: [], kept: new Set(), unsureOn: new Set(),
    answered: null, histText: '',
  });
  jumpAt.clear();
  clearHistory();
  const src = $('src');
  const text = String(info.text ?? '');
  // A long text goes into the box only while it is hidden: shown, it would be laid out.
  if (text.length >= LONG_SOURCE_UNITS) src.hidden = true;
  src.value = text;
  src.readOnly = true;
  src.scrollTop = 0;
  docText = src.value;

  $('fileBar').hidden = false;
  $('fileName').textContent = String(info.name ?? '');
  $('fileName').title = String(info.name ?? '');
  $('fileKind').textContent = String(info.kind ?? '');
  let note = fileNote(info);
  $('exportBtn').hidden = false;
  $('redactBtn').hidden = !info.redactable;
  if (info.kind === 'PDF' && !info.ocr && info.redactable) {
    $('redactBtn').textContent = '导出涂黑 PDF';
    note = 'PDF：「导出涂黑 PDF」版式和原件一样、原文字层整个去掉（不能还原）；「导出脱敏文件」导出为 .docx';
  } else {
    $('redactBtn').textContent = '导出涂黑版';
  }
  $('fileNote').textContent = note;
  $('fileNote').title = note;

  resetPageViews();
  const paged = fileHasPages();
  $('pageModeBtn').hidden = !paged;
  $('srcSeg').hidden = !paged;
  alignHeads($('view-mask'));
  if (paged) {
    setMode('page');
    showSrcView('pages');
  } else {
    if (state.mode === 'page') setMode('highlight');
    showSrcView('text');
  }
  document.body.classList.add('has-file');
  render();
  runDetect();
}

// Forgets the open document; the caller decides what the source box holds afterwards.
function dropFile() {
  call('close_file').catch(() => {});
  clearTimeout(detectTimer);
  detectTimer = 0;
  previewSeq++;
  state.file = null;
  state.answered = null;
  const src = $('src');
  src.readOnly = false;
  docText = null;
  forgetSrcView();
  $('fileBar').hidden = true;
  $('exportBtn').hidden = true;
  $('redactBtn').hidden = true;
  resetPageViews();
  $('pageModeBtn').hidden = true;
  $('srcSeg').hidden = true;
  alignHeads($('view-mask'));
  showSrcView('text');
  if (state.mode === 'page') setMode('highlight');
  document.body.classList.remove('has-file');
}

function closeFile() {
  dropFile();
  $('src').value = '';
  // Everything found in the document goes now, not with the next detection: a long one holds
  // hundreds of megabytes.
  Object.assign(state, {
    text: '', fullText: '', chars: cpIndex(''), detected: [], manual: [], kept: new Set(), unsureOn: new Set(),
    preview: null, histText: '',
  });
  listCache = [];
  forgetDerived();
  jumpAt.clear();
  clearHistory();
  render();
  runDetect();
}

function editAsText() {
  const text = srcValue();
  const answered = state.answered;
  dropFile();
  const src = $('src');
  src.value = text;
  // The stored answer still belongs to this very text.
  state.answered = answered;
  src.focus();
  render();
  runDetect();
  toast('已转成可以编辑的文字：改完直接复制脱敏文本即可（不能再导出原格式的文件）', 5000);
}

$('openFileBtn').addEventListener('click', () => openFile());
$('closeFileBtn').addEventListener('click', closeFile);
$('editTextBtn').addEventListener('click', editAsText);

listen('ocr-progress', (e) => {
  const [page, pages] = Array.isArray(e?.payload) ? e.payload : [];
  toast(pages > 1 ? `正在识别扫描件：第 ${page} / ${pages} 页…` : '正在识别图片里的文字…', 60000);
});

// --- copy and export
$('copyBtn').addEventListener('click', async () => {
  if (!outputsReady() || !state.text.trim()) return;
  const spans = wireSpans();
  const masked = await callShowingError('commit', { text: state.text, spans });
  if (masked === null) return;
  try {
    await copyText(String(masked));
  } catch (e) {
    toastError(e);
    return;
  }
  toast(`已复制脱敏文本（${spans.length} 处），可以粘贴给 AI 了`);
  refreshStatus();
  updatePreview();
});

$('exportBtn').addEventListener('click', async () => {
  if (!state.file || !outputsReady()) return;
  const result = await callShowingError('export_file', { spans: wireSpans() });
  if (!result) return;
  toast(`已导出脱敏文件（${result.count} 处）：${baseName(result.path)}`);
  refreshStatus();
  updatePreview();
});

$('redactBtn').addEventListener('click', async () => {
  if (!state.file || !outputsReady()) return;
  const manual = state.pageBoxes.map((b) => [b.page, b.r]);
  const result = await callShowingError('export_redacted', { spans: wireSpans(), manual });
  if (!result) return;
  toast(`已导出涂黑版（${result.count} 处` + (manual.length ? `，手动涂抹 ${manual.length} 块` : '')
    + `）：${baseName(result.path)}`, 4000);
});

// --- typing
$('src').addEventListener('input', runDetect);
$('src').addEventListener('compositionend', runDetect);

// ================================================================================ 5. Page views
// PDFs, scans and images shown as their pages: the source pane as it is, the result pane with a
// box over every finding, boxes drawn by hand, and the two panes scrolling together (the plain
// text panes too). Entry points: hasPages, renderPages (page mode of render), drawOverlays,
// resetPages, setSrcView, jumpToPage.

// Pages within this distance of the visible area load their pictures.
const PAGE_MARGIN_PX = 600;
const PAGE_MAX_WIDTH = 2000;
const TIP_HIDE_MS = 350;
const SCROLL_QUIET_MS = 120;
const FLASH_MS = 1600;
// A drag smaller than this (fractions of the page) is a click, not a box.
const MIN_BOX_W = 0.004;
const MIN_BOX_H = 0.003;
const NO_PAGE_PLACE = '这一处在页面上没有对应的位置（可能是页眉、隐藏文字）';
const PAINT_TITLE = '在页面上拖出一个框，导出时盖黑（印章、签名、照片等识别不到的地方）';

const pv = {
  boxCache: new Map(),    // span key -> [[page, [x0, y0, x1, y1]]], for the life of the document
  boxWait: new Map(),     // span key -> the "span_boxes" call on its way for it
  pageImgs: new Map(),    // page -> the one "page_image" request shared by both lists
  autoBoxes: new Map(),   // page -> [[label, rect]]: seals and QR codes the export covers itself
  paintMode: false,
  drawSeq: 0,
  drawing: Promise.resolve(),
  gen: 0,                 // which document the pending requests belong to
  outMark: '', srcMark: '',
  outObserver: null, srcObserver: null,
  // The result pane's page list and its parts (they live inside `out`, rebuilt with it).
  wrap: null, stats: null, paintBtn: null, paintClear: null, tip: null,
  tipTimer: 0,
  flash: null,            // {key, timer}: the place jumped to, flashing across redraws
  drag: null,             // {page, node, x0, y0, x1, y1} while a box is being drawn
};

function hasPages() {
  return !!state.file && Array.isArray(state.file.pages) && state.file.pages.length > 0;
}

function pageCount() {
  return hasPages() ? state.file.pages.length : 0;
}

function docMark() {
  return hasPages() ? String(state.file.name ?? '') + '#' + pageCount() : '';
}

const clamp01 = (v) => Math.min(1, Math.max(0, v));
const pct = (v) => (v * 100).toFixed(3) + '%';

// A rectangle from the native side or the user, as four numbers 0..1 with sorted corners; null
// when it is not one.
function pageRect(r) {
  if (!Array.isArray(r) || r.length !== 4 || !r.every((v) => typeof v === 'number' && Number.isFinite(v))) return null;
  const [a, b, c, d] = r.map(clamp01);
  return [Math.min(a, c), Math.min(b, d), Math.max(a, c), Math.max(b, d)];
}

function placeBox(node, r) {
  node.style.left = pct(r[0]);
  node.style.top = pct(r[1]);
  node.style.width = pct(r[2] - r[0]);
  node.style.height = pct(r[3] - r[1]);
  return node;
}

// --- page lists
function pageElements(alt) {
  const n = pageCount();
  return state.file.pages.map((size, i) => {
    const [w, h] = Array.isArray(size) ? size.map(Number) : [];
    const ratio = w > 0 && h > 0 ? `${w} / ${h}` : '595 / 842';
    const node = el('div', { class: 'pg', 'data-p': i },
      el('img', { alt: alt(i + 1), draggable: false }),
      el('div', { class: 'pg-ov' }),
      el('span', { class: 'pg-no' }, `${i + 1} / ${n}`));
    node.style.aspectRatio = ratio;
    return node;
  });
}

function observePages(root, pages, old) {
  old?.disconnect();
  const observer = new IntersectionObserver((entries) => {
    for (const entry of entries) if (entry.isIntersecting) loadPage(entry.target);
  }, { root, rootMargin: `${PAGE_MARGIN_PX}px 0px` });
  for (const page of pages) observer.observe(page);
  return observer;
}

function renderPages() {
  const out = $('out');
  if (pv.outMark !== docMark() || !pv.wrap || pv.wrap.parentNode !== out) buildOutPages(out);
  drawOverlays();
}

function buildOutPages(out) {
  hideTip(true);
  pv.outMark = docMark();
  pv.stats = el('span', { id: 'pgStats', class: 'pg-stats' });
  pv.paintClear = el('button', { id: 'paintClear', class: 'linkish', type: 'button', hidden: true, onclick: clearPaint }, '清除涂抹');
  pv.paintBtn = el('button', { id: 'paintBtn', class: 'ghost', type: 'button', title: PAINT_TITLE, onclick: togglePaint }, '框选涂抹');
  const pages = pageElements((n) => `第 ${n} 页`);
  pv.wrap = el('div', { class: 'pg-wrap' }, pages);
  pv.tip = el('div', { id: 'pgTip', class: 'pg-tip', hidden: true });
  fill(out, el('div', { class: 'pg-bar' }, pv.stats, el('span', { class: 'pg-tools' }, pv.paintClear, pv.paintBtn)),
    pv.wrap, pv.tip);
  pv.outObserver = observePages(out, pages, pv.outObserver);
}

function renderSrcPages() {
  const list = $('srcPages');
  if (pv.srcMark === docMark() && list.firstChild) return;
  pv.srcMark = docMark();
  const pages = pageElements((n) => `第 ${n} 页原文`);
  fill(list, el('div', { class: 'pg-wrap' }, pages));
  pv.srcObserver = observePages(list, pages, pv.srcObserver);
}

async function loadPage(node) {
  const img = node.querySelector('img');
  if (!img || img.getAttribute('src')) return;
  const page = Number(node.dataset.p);
  const gen = pv.gen;
  let request = pv.pageImgs.get(page);
  if (!request) {
    const width = Math.min(PAGE_MAX_WIDTH, Math.round(node.clientWidth * (window.devicePixelRatio || 1)));
    request = call('page_image', { page, width });
    pv.pageImgs.set(page, request);
  }
  let picture;
  try {
    picture = await request;
  } catch (e) {
    // Forgotten, so that the next time the page comes into view it is asked for again; the
    // first of the waiting lists reports it.
    if (gen === pv.gen && pv.pageImgs.get(page) === request) {
      pv.pageImgs.delete(page);
      toastError(e);
    }
    return;
  }
  if (gen !== pv.gen) return;
  // Only a picture travels in a page's image; anything else would be a request to somewhere.
  if (typeof picture !== 'string' || !picture.startsWith('data:image/')) {
    if (pv.pageImgs.get(page) === request) pv.pageImgs.delete(page);
    return;
  }
  img.src = picture;
  if (pv.autoBoxes.has(page)) return;
  pv.autoBoxes.set(page, []);
  let found;
  try {
    found = await call('auto_boxes', { page });
  } catch {
    return;   // the export looks for seals and codes again by itself
  }
  if (gen !== pv.gen || !Array.isArray(found)) return;
  pv.autoBoxes.set(page, found);
  drawOverlays();
}

// --- overlays
function spanState(s) {
  if (isOn(s)) return 'on';
  return isUnsure(s) && !isManual(s) ? 'pend' : 'kept';
}

function drawOverlays() {
  pv.drawing = drawOverlaysNow();
  return pv.drawing;
}

async function drawOverlaysNow() {
  if (state.mode !== 'page' || !hasPages() || !pv.wrap) return false;
  const seq = ++pv.drawSeq;
  const gen = pv.gen;
  const spans = allSpans();
  const need = spans.filter((s) => !pv.boxCache.has(spanKey(s)));
  // One call for the ranges nobody has asked for yet; ranges already on their way are waited for.
  const fresh = [...new Map(need.filter((s) => !pv.boxWait.has(spanKey(s))).map((s) => [spanKey(s), s])).values()];
  if (fresh.length) {
    const request = call('span_boxes', { ranges: fresh.map((s) => [s.start, s.end]) }).then((answer) => {
      if (gen !== pv.gen) return;
      fresh.forEach((s, i) => pv.boxCache.set(spanKey(s), Array.isArray(answer?.[i]) ? answer[i] : []));
    }).finally(() => {
      for (const s of fresh) if (pv.boxWait.get(spanKey(s)) === request) pv.boxWait.delete(spanKey(s));
    });
    for (const s of fresh) pv.boxWait.set(spanKey(s), request);
  }
  try {
    await Promise.all(new Set(need.map((s) => pv.boxWait.get(spanKey(s)))));
  } catch {
    return false;   // undrawn until the next drawing
  }
  if (gen !== pv.gen) return false;
  if (seq !== pv.drawSeq || state.mode !== 'page' || !pv.wrap || !pv.wrap.isConnected) return false;

  const pages = [...pv.wrap.children];
  const layers = pages.map(() => []);
  const count = { on: 0, kept: 0, pend: 0, auto: 0 };
  for (const s of spans) {
    const st = spanState(s);
    count[st]++;
    for (const item of pv.boxCache.get(spanKey(s)) ?? []) {
      const [page, rect] = Array.isArray(item) ? item : [];
      const r = pageRect(rect);
      if (!Number.isInteger(page) || !layers[page] || !r) continue;
      const flash = pv.flash?.key === spanKey(s) ? ' flash' : '';
      layers[page].push(placeBox(el('div', { class: 'pg-box ' + st + flash, 'data-key': spanKey(s) }), r));
    }
  }
  for (const [page, found] of pv.autoBoxes) {
    if (!layers[page] || !Array.isArray(found)) continue;
    for (const item of found) {
      const [label, rect] = Array.isArray(item) ? item : [];
      const r = pageRect(rect);
      if (!r) continue;
      count.auto++;
      layers[page].push(placeBox(el('div', { class: 'pg-box auto', title: `${label}：导出时自动盖住` }, String(label)), r));
    }
  }
  state.pageBoxes.forEach((b, i) => {
    if (!layers[b.page]) return;
    layers[b.page].push(placeBox(el('div', { class: 'pg-box paint', 'data-paint': i },
      el('button', { class: 'pg-x', type: 'button', 'data-unpaint': i, title: '去掉这块涂抹' }, '×')), b.r));
  });
  pages.forEach((page, i) => {
    const layer = page.querySelector('.pg-ov');
    // A box being drawn stays while the overlays are redrawn under it.
    const drawing = pv.drag && pv.drag.node.parentNode === layer ? pv.drag.node : null;
    fill(layer, layers[i], drawing);
    page.classList.toggle('painting', pv.paintMode);
  });

  let line = `识别 ${spans.length} 处：遮盖 ${count.on} 处`;
  if (count.kept) line += `，保留 ${count.kept} 处`;
  if (count.pend) line += `，待确认 ${count.pend} 处`;
  if (state.pageBoxes.length) line += `；手动涂抹 ${state.pageBoxes.length} 块`;
  if (count.auto) line += `；印章、二维码 ${count.auto} 处自动盖住`;
  pv.stats.textContent = line;
  pv.paintBtn.classList.toggle('active', pv.paintMode);
  pv.paintBtn.textContent = pv.paintMode ? '完成涂抹' : '框选涂抹';
  pv.paintClear.hidden = state.pageBoxes.length === 0;
  return true;
}

// --- clicks, the hover tip and the source mark
function spanByKey(key) {
  return state.manual.find((m) => spanKey(m) === key) ?? state.detected.find((d) => spanKey(d) === key);
}

function onPageClick(e) {
  const unpaint = e.target.closest('[data-unpaint]');
  if (unpaint && pv.wrap?.contains(unpaint)) {
    const i = Number(unpaint.dataset.unpaint);
    if (!state.pageBoxes[i]) return;
    snapshot();
    state.pageBoxes = state.pageBoxes.filter((_, j) => j !== i);
    drawOverlays();
    return;
  }
  const act = e.target.closest('[data-tip-act]');
  const box = act ? null : e.target.closest('.pg-box[data-key]');
  if (box && pv.paintMode) return;
  const key = (act ?? box)?.dataset.key;
  if (key === undefined) return;
  const s = spanByKey(key);
  if (!s) return;
  snapshot();
  if (isManual(s)) state.manual = state.manual.filter((m) => m !== s);
  else setOn(s, !isOn(s));
  hideTip(true);
  updatePreview();
}

function showTip(box) {
  const s = spanByKey(box.dataset.key);
  if (!s || !pv.tip) return;
  clearTimeout(pv.tipTimer);
  srcHighlight(box);
  const tip = pv.tip;
  fill(tip, chip(s.kind), el('span', { class: 'pg-tip-text' }, spanText(s)),
    el('button', { class: 'linkish', type: 'button', 'data-tip-act': '1', 'data-key': spanKey(s) },
      isOn(s) ? '取消遮盖' : '遮盖'));
  tip.hidden = false;
  const out = $('out');
  const pane = out.getBoundingClientRect();
  const at = box.getBoundingClientRect();
  const left = Math.max(4, Math.min(at.left - pane.left, out.clientWidth - tip.offsetWidth - 8));
  tip.style.left = left + 'px';
  tip.style.top = (at.bottom - pane.top + out.scrollTop + 4) + 'px';
}

function hideTip(now) {
  clearTimeout(pv.tipTimer);
  const hide = () => {
    if (pv.tip) pv.tip.hidden = true;
    srcHighlight(null);
  };
  if (now) hide();
  else pv.tipTimer = setTimeout(hide, TIP_HIDE_MS);
}

function tipActive() {
  return state.mode === 'page' && hasPages() && !pv.paintMode;
}

function onPageOver(e) {
  if (!tipActive()) return;
  if (e.target.closest('.pg-tip')) {
    clearTimeout(pv.tipTimer);
    return;
  }
  const box = e.target.closest('.pg-box[data-key]');
  if (box && pv.wrap?.contains(box) && !box.contains(e.relatedTarget)) showTip(box);
}

function onPageOut(e) {
  const from = e.target.closest('.pg-box[data-key], .pg-tip');
  if (from && !from.contains(e.relatedTarget)) hideTip(false);
}

function srcHighlight(box) {
  const list = $('srcPages');
  for (const old of list.querySelectorAll('.pg-box.hl')) old.remove();
  if (!box || list.hidden) return;
  const page = box.closest('.pg')?.dataset.p;
  const layer = list.querySelector(`.pg[data-p="${Number(page)}"] .pg-ov`);
  if (!layer) return;
  const mark = el('div', { class: 'pg-box hl' });
  for (const p of ['left', 'top', 'width', 'height']) mark.style[p] = box.style[p];
  layer.append(mark);
}

// --- painting boxes by hand
function togglePaint() {
  pv.paintMode = !pv.paintMode;
  hideTip(true);
  drawOverlays();
}

function clearPaint() {
  if (state.pageBoxes.length === 0) return;
  snapshot();
  state.pageBoxes = [];
  drawOverlays();
}

function pointOn(page, e) {
  const r = page.getBoundingClientRect();
  return [clamp01((e.clientX - r.left) / (r.width || 1)), clamp01((e.clientY - r.top) / (r.height || 1))];
}

function onPaintDown(e) {
  if (e.button !== 0 || !pv.paintMode || state.mode !== 'page' || !hasPages()) return;
  if (e.target.closest('[data-unpaint]')) return;
  const page = e.target.closest('.pg');
  if (!page || !pv.wrap?.contains(page)) return;
  e.preventDefault();
  const [x, y] = pointOn(page, e);
  const node = el('div', { class: 'pg-box paint drawing' });
  pv.drag = { page, node, x0: x, y0: y, x1: x, y1: y };
  placeBox(node, [x, y, x, y]);
  page.querySelector('.pg-ov').append(node);
}

function dragRect(d) {
  return [Math.min(d.x0, d.x1), Math.min(d.y0, d.y1), Math.max(d.x0, d.x1), Math.max(d.y0, d.y1)];
}

function onPaintMove(e) {
  const d = pv.drag;
  if (!d) return;
  [d.x1, d.y1] = pointOn(d.page, e);
  placeBox(d.node, dragRect(d));
}

function onPaintUp(e) {
  const d = pv.drag;
  if (!d) return;
  [d.x1, d.y1] = pointOn(d.page, e);
  pv.drag = null;
  d.node.remove();
  const r = dragRect(d);
  if (r[2] - r[0] < MIN_BOX_W || r[3] - r[1] < MIN_BOX_H) return;
  snapshot();
  state.pageBoxes = [...state.pageBoxes, { page: Number(d.page.dataset.p), r }];
  drawOverlays();
}

// --- the source pane: pages or text
function setSrcView(view) {
  state.srcView = view;
  const pages = view === 'pages' && hasPages();
  showSrcText(!pages);
  $('srcPages').hidden = !pages;
  for (const b of document.querySelectorAll('.src-btn')) b.classList.toggle('active', b.dataset.src === view);
  if (!pages) return;
  renderSrcPages();
  if (state.mode !== 'page') {
    setMode('page');
    render();
  }
}

// --- jumping from the review list to a place on the pages
async function jumpToPage(s) {
  if (state.mode !== 'page') {
    setMode('page');
    render();
  }
  await drawOverlays();
  // A drawing started meanwhile (the preview came back): the boxes are those of the newest one.
  for (let seen = null; seen !== pv.drawing;) {
    seen = pv.drawing;
    await seen;
  }
  const out = $('out');
  const box = [...(pv.wrap?.querySelectorAll('.pg-box[data-key]') ?? [])].find((b) => b.dataset.key === spanKey(s));
  if (!box) {
    toast(NO_PAGE_PLACE);
    return;
  }
  const pane = out.getBoundingClientRect();
  const at = box.getBoundingClientRect();
  out.scrollTop += at.top - pane.top - (out.clientHeight - at.height) / 2;
  flashBox(box);
}

// The flash outlives redrawings of the overlays (a page picture arriving redraws them).
function flashBox(box) {
  clearTimeout(pv.flash?.timer);
  for (const old of pv.wrap.querySelectorAll('.pg-box.flash')) old.classList.remove('flash');
  box.classList.add('flash');
  const flash = { key: box.dataset.key };
  flash.timer = setTimeout(() => {
    if (pv.flash !== flash) return;
    pv.flash = null;
    for (const old of pv.wrap?.querySelectorAll('.pg-box.flash') ?? []) old.classList.remove('flash');
  }, FLASH_MS);
  pv.flash = flash;
}

// --- reset on opening and closing a document
function resetPages() {
  pv.gen++;
  state.pageBoxes = [];
  pv.boxCache.clear();
  pv.boxWait.clear();
  pv.pageImgs.clear();
  pv.autoBoxes.clear();
  pv.paintMode = false;
  pv.drag = null;
  clearTimeout(pv.flash?.timer);
  pv.flash = null;
  pv.outMark = '';
  pv.srcMark = '';
  pv.outObserver?.disconnect();
  pv.srcObserver?.disconnect();
  pv.outObserver = null;
  pv.srcObserver = null;
  hideTip(true);
  pv.wrap = null;
  pv.tip = null;
  fill($('srcPages'));
  sync.seen.clear();
}

// --- the two panes scroll together
const sync = { leader: null, timer: 0, seen: new Map() };

function srcPagesShown() {
  return !$('srcPages').hidden;
}

function scrollFollower(from) {
  if (state.mode === 'list') return null;
  const paged = srcPagesShown() && state.mode === 'page';
  if (from === $('out')) {
    if (paged) return $('srcPages');
    if (srcPagesShown() || state.mode === 'page') return null;
    return srcBox();
  }
  if (from === $('srcPages')) return paged ? $('out') : null;
  if (srcPagesShown() || state.mode === 'page') return null;
  return $('out');
}

// Where a pane's visible top edge lies (below the sticky bar of the result pages).
function topEdge(pane) {
  const bar = pane === $('out') ? pane.querySelector(':scope > .pg-bar') : null;
  return pane.getBoundingClientRect().top + (bar ? bar.offsetHeight : 0);
}

function pagesOf(pane) {
  return [...pane.querySelectorAll('.pg-wrap > .pg')];
}

function followPaged(from, to) {
  const edge = topEdge(from);
  const page = pagesOf(from).find((p) => p.getBoundingClientRect().bottom > edge);
  if (!page) return;
  const r = page.getBoundingClientRect();
  const frac = (edge - r.top) / (r.height || 1);
  const same = pagesOf(to)[Number(page.dataset.p)];
  if (!same) return;
  const t = same.getBoundingClientRect();
  to.scrollTop += Math.round(t.top + frac * t.height - topEdge(to));
}

function onPaneScroll(e) {
  const from = e.currentTarget;
  sync.seen.set(from, from.scrollTop);
  if (sync.leader && sync.leader !== from) return;
  sync.leader = from;
  clearTimeout(sync.timer);
  sync.timer = setTimeout(() => { sync.leader = null; }, SCROLL_QUIET_MS);
  const to = scrollFollower(from);
  if (!to) return;
  // Both panes moved at once (a jump places each of them itself): the follower keeps its place.
  // A pane whose content was replaced may also have moved without telling: skipped once only.
  if (to.scrollTop !== (sync.seen.get(to) ?? 0)) {
    sync.seen.set(to, to.scrollTop);
    return;
  }
  if (state.mode === 'page' && srcPagesShown()) {
    followPaged(from, to);
  } else {
    const frac = from.scrollTop / Math.max(1, from.scrollHeight - from.clientHeight);
    to.scrollTop = Math.round(frac * (to.scrollHeight - to.clientHeight));
  }
  sync.seen.set(to, to.scrollTop);
}

for (const id of ['out', 'srcPages', 'src', 'srcView']) $(id).addEventListener('scroll', onPaneScroll);

$('out').addEventListener('click', (e) => {
  if (state.mode === 'page' && hasPages()) onPageClick(e);
});
$('out').addEventListener('mouseover', onPageOver);
$('out').addEventListener('mouseout', onPageOut);
$('out').addEventListener('mousedown', onPaintDown);
window.addEventListener('mousemove', onPaintMove);
window.addEventListener('mouseup', onPaintUp);
for (const b of document.querySelectorAll('.src-btn')) b.addEventListener('click', () => setSrcView(b.dataset.src));


// ============================================================================== 6. Review list
// The 清单 mode of the masking view: one row per kind and covered text. Entry points:
// renderList and onListClick (called by the masking view's render and click handler).

const SOURCE_LABEL = { Rule: '规则', Ner: '模型', Dict: '名录', User: '词库', Unsure: '拿不准' };
const LIST_JUMP_TITLE = '在原文里定位（再点一次跳到下一处）';
const LIST_EDIT_TITLE = '点击改成别的替换文字，比如「原告甲」「某公司」；改过的在 AI 回复里一样能还原';
const BRACKET_WARNING = '替换文字不要用方括号开头，以免和自动编号的占位符混淆';

let listCache = [];
const jumpAt = new Map();

function groupKey(g) {
  return g.kind + '\u0000' + g.text;
}

function isPending(g) {
  return g.unsure > 0 && g.on === 0;
}

function listGroups(phs = placeholders()) {
  // Per kind a map by text: no key string is built for each of a long document's findings.
  const byKind = new Map();
  const groups = [];
  for (const s of allSpans()) {
    let texts = byKind.get(s.kind);
    if (!texts) byKind.set(s.kind, texts = new Map());
    const text = spanText(s);
    let g = texts.get(text);
    if (!g) {
      g = { kind: s.kind, text, spans: [], on: 0, ph: '', src: new Set(), unsure: 0 };
      texts.set(text, g);
      groups.push(g);
    }
    g.spans.push(s);
    const manual = isManual(s);
    if (isOn(s)) {
      if (g.on === 0) g.ph = phs.get(spanKey(s)) ?? '';
      g.on++;
    }
    g.src.add(manual ? '手动' : SOURCE_LABEL[s.source] ?? String(s.source));
    if (!manual && isUnsure(s)) g.unsure++;
  }
  const ranks = new Map(KIND_ORDER.map((k, i) => [k, i]));
  const rank = (kind) => ranks.get(kind) ?? KIND_ORDER.length;
  return groups.sort((a, b) => rank(a.kind) - rank(b.kind)
    || Number(isPending(b)) - Number(isPending(a))
    || a.spans[0].start - b.spans[0].start);
}

function renderList() {
  const out = $('out');
  const scroll = out.scrollTop;
  const d = derivedNow();
  d.groups ??= listGroups(drawnPlaceholders());
  const groups = d.groups;
  listCache = groups;
  if (groups.length === 0) {
    fill(out, el('div', { class: 'empty rv-empty', text: NOTHING_FOUND }));
    return;
  }
  let spans = 0;
  let on = 0;
  let pending = 0;
  const kinds = new Map();
  for (const g of groups) {
    spans += g.spans.length;
    on += g.on;
    if (isPending(g)) pending++;
    const k = kinds.get(g.kind) ?? { groups: 0, spans: 0, on: 0 };
    k.groups++;
    k.spans += g.spans.length;
    k.on += g.on;
    kinds.set(g.kind, k);
  }
  const totals = el('div', { class: 'rv-totals' },
    '共 ', el('b', {}, groups.length), ' 项 · ', el('b', {}, spans), ' 处 · ', kinds.size, ' 个类别；替换 ', on, ' 处',
    spans > on ? `，保留原文 ${spans - on} 处` : '',
    pending ? `（其中 ${pending} 项待确认）` : '');

  // One maker per row; a long list builds only the rows near the visible part.
  const rows = [];
  let lastKind = null;
  groups.forEach((g, i) => {
    if (g.kind !== lastKind) {
      lastKind = g.kind;
      const k = kinds.get(g.kind);
      rows.push(() => el('tr', { class: 'rv-cat', 'data-kind': g.kind }, el('td', { colSpan: 6 },
        el('div', { class: 'rv-cat-line' },
          chip(g.kind),
          el('span', { class: 'rv-cat-count' }, `${k.groups} 项 · ${k.spans} 处，替换 ${k.on} 处`),
          el('span', { class: 'rv-cat-acts' },
            el('button', { class: 'linkish', type: 'button', 'data-act': 'cat-on', disabled: k.on === k.spans }, '全部替换'),
            el('button', { class: 'linkish', type: 'button', 'data-act': 'cat-off', disabled: k.on === 0 }, '全部保留'))))));
    }
    rows.push(() => groupRow(g, i));
  });
  const table = el('table', { class: 'rv' },
    el('thead', {}, el('tr', {}, ['原文', '类别', '次数', '来源', '替换为', ''].map((h) => el('th', {}, h)))),
    el('tbody', {}));
  fill(out, totals, table);
  placeListHead();
  listRows.makers = rows;
  listRows.first = -1;
  listRows.body = table.tBodies[0];
  drawListRows(scroll);
  out.scrollTop = scroll;
}

function groupRow(g, i) {
  const n = g.spans.length;
  const custom = state.customs.has(groupKey(g));
  let replacement;
  if (isPending(g)) replacement = el('span', { class: 'rv-pending' }, '待确认');
  else if (g.on === 0) replacement = el('span', { class: 'rv-kept' }, '保留原文');
  else {
    replacement = [
      el('button', {
        class: 'rv-edit' + (custom ? ' custom' : ''), type: 'button', 'data-act': 'edit', title: LIST_EDIT_TITLE,
      }, g.ph),
      custom ? el('small', { class: 'rv-changed' }, '已改') : null,
    ];
  }
  const cls = [g.on === 0 ? 'off' : '', isPending(g) ? 'pending' : ''].filter(Boolean).join(' ');
  return el('tr', { class: cls || undefined, 'data-i': i },
    el('td', { class: 'rv-text-cell' },
      el('button', { class: 'rv-text', type: 'button', 'data-act': 'jump', title: LIST_JUMP_TITLE }, g.text)),
    el('td', {}, chip(g.kind)),
    el('td', { class: 'rv-count' }, g.on > 0 && g.on < n ? `${g.on}/${n} 处` : `${n} 处`),
    el('td', { class: 'rv-src' }, [...g.src].join('、')),
    el('td', { class: 'rv-repl' }, replacement),
    el('td', { class: 'rv-acts' },
      el('button', { class: 'linkish', type: 'button', 'data-act': 'toggle' }, g.on === 0 ? '替换' : '保留原文'),
      el('button', { class: 'linkish', type: 'button', 'data-act': 'white', title: '以后都不替换这个词' }, '加入白名单')));
}

// A list of up to LIST_ALL_ROWS rows is built whole. A longer one holds only the rows within
// LIST_MARGIN_ROWS of the visible part between two spacers of the height of the rows left out,
// estimated from the rows built so far.
const LIST_ALL_ROWS = 600;
const LIST_MARGIN_ROWS = 60;
const listRows = { makers: [], body: null, first: -1, last: -1, rowHeight: 40 };

function forgetList() {
  listCache = [];
  Object.assign(listRows, { makers: [], body: null, first: -1, last: -1 });
}

function drawListRows(scrollTop) {
  const { makers, body } = listRows;
  if (!body) return;
  if (makers.length <= LIST_ALL_ROWS) {
    if (listRows.first !== 0) body.replaceChildren(...makers.map((make) => make()));
    listRows.first = 0;
    listRows.last = makers.length;
    return;
  }
  const out = $('out');
  const top = Math.max(0, scrollTop - body.offsetTop);
  const seen = Math.ceil(out.clientHeight / listRows.rowHeight);
  const at = Math.min(makers.length - 1, Math.floor(top / listRows.rowHeight));
  // Redrawn only when the visible rows come near an edge of those built.
  if (listRows.first >= 0 && at - listRows.first >= LIST_MARGIN_ROWS / 3 && listRows.last - (at + seen) >= LIST_MARGIN_ROWS / 3) return;
  const first = Math.max(0, at - LIST_MARGIN_ROWS);
  const last = Math.min(makers.length, at + seen + LIST_MARGIN_ROWS);
  const spacer = (rows) => {
    const tr = el('tr', { class: 'rv-spacer', 'aria-hidden': 'true' }, el('td', { colSpan: 6 }));
    tr.style.height = Math.round(rows * listRows.rowHeight) + 'px';
    return tr;
  };
  const built = makers.slice(first, last).map((make) => make());
  body.replaceChildren(spacer(first), ...built, spacer(makers.length - last));
  listRows.first = first;
  listRows.last = last;
  // The estimate follows the rows just built.
  const height = built.reduce((sum, tr) => sum + tr.offsetHeight, 0);
  if (built.length && height) listRows.rowHeight = height / built.length;
}

$('out').addEventListener('scroll', () => {
  if (state.mode === 'list' && listRows.makers.length > LIST_ALL_ROWS) drawListRows($('out').scrollTop);
});

// The totals line wraps in a narrow pane; the table's header sticks right below it.
function placeListHead() {
  const totals = $('out').querySelector(':scope > .rv-totals');
  if (totals) $('out').style.setProperty('--rv-top', totals.offsetHeight + 'px');
}

// Switches spans on or off; a manual mark switched off is removed, since it exists only to be
// replaced.
function switchSpans(spans, on) {
  const gone = new Set();
  for (const s of spans) {
    if (isManual(s)) {
      if (!on) gone.add(s);
    } else {
      setOn(s, on);
    }
  }
  if (gone.size) state.manual = state.manual.filter((m) => !gone.has(m));
}

function onListClick(e) {
  const button = e.target.closest('button[data-act]');
  if (!button || !$('out').contains(button) || button.disabled) return;
  const act = button.dataset.act;
  if (act === 'cat-on' || act === 'cat-off') {
    const kind = button.closest('tr')?.dataset.kind;
    snapshot();
    switchSpans(listGroups().filter((g) => g.kind === kind).flatMap((g) => g.spans), act === 'cat-on');
    updatePreview();
    return;
  }
  const g = listCache[Number(button.closest('tr')?.dataset.i)];
  if (!g) return;
  if (act === 'toggle') {
    // The spans as they are now: the list drawn last may be older when a preview failed.
    const now = listGroups().find((x) => groupKey(x) === groupKey(g));
    if (!now) return;
    snapshot();
    switchSpans(now.spans, now.on === 0);
    updatePreview();
  } else if (act === 'edit') {
    editReplacement(button, g);
  } else if (act === 'white') {
    addToWhitelist(g.text);
  } else if (act === 'jump') {
    jumpTo(g);
  }
}

function editReplacement(button, g) {
  const initial = state.customs.get(groupKey(g)) ?? g.ph;
  const input = el('input', {
    class: 'rv-input', type: 'text', size: 9, value: initial, placeholder: '留空 = 自动生成', 'aria-label': '替换为',
  });
  let done = false;
  const finish = (save) => {
    if (done) return;
    done = true;
    const value = input.value.trim();
    render();
    if (save && value !== initial.trim()) setReplacement(g, value);
  };
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      finish(true);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      finish(false);
    }
  });
  input.addEventListener('blur', () => finish(true));
  fill(button.closest('td'), input);
  input.focus();
  input.select();
}

async function setReplacement(g, value) {
  const replacement = String(value).trim();
  try {
    await call('set_replacement', { kind: g.kind, original: g.text, replacement });
  } catch (e) {
    toast(errText(e), 5000);
    return;
  }
  if (replacement && replacement !== g.text) state.customs.set(groupKey(g), replacement);
  else state.customs.delete(groupKey(g));
  updatePreview();
  if (/^[[【［]/.test(replacement)) toast(BRACKET_WARNING, 4000);
}

async function addToWhitelist(text) {
  let settings;
  try {
    settings = await call('get_settings');
    const lines = String(settings?.whitelist ?? '').split(/\r?\n/).map((l) => l.trim()).filter(Boolean);
    if (!lines.includes(text)) lines.push(text);
    settings = { ...settings, whitelist: lines.join('\n') };
    await call('save_settings', { settings });
  } catch (e) {
    toastError(e);
    return;
  }
  SET.st = settings;
  toast(`「${text}」已加入白名单，以后不再替换（可在「识别设置」里删除）`, 3500);
  runDetect();
}

function jumpTo(g) {
  const i = ((jumpAt.get(g.text) ?? -1) + 1) % g.spans.length;
  jumpAt.set(g.text, i);
  const s = g.spans[i];
  if (fileHasPages() && typeof jumpToPage === 'function') {
    jumpToPage(s);
    return;
  }
  setMode('highlight');
  render();
  const out = $('out');
  const node = entNode(s);
  if (node) {
    const box = out.getBoundingClientRect();
    const at = node.getBoundingClientRect();
    out.scrollTop += at.top - box.top - (out.clientHeight - at.height) / 2;
    node.classList.add('flash');
    setTimeout(() => node.classList.remove('flash'), 1600);
  }
  if (srcLong()) {
    if (!$('srcView').hidden) selectInSrcView(s.start, s.end);
    return;
  }
  const src = $('src');
  if (src.hidden) return;
  const from = cpToUnit(src.value, s.start);
  const to = cpToUnit(src.value, s.end);
  src.focus({ preventScroll: true });
  src.setSelectionRange(from, to);
  // Measuring the lines of a long text would lay all of it out again: its share of the text is
  // close enough there.
  const top = src.value.length >= LONG_TEXT_CHARS
    ? (from / src.value.length) * src.scrollHeight : lineTop(src, from);
  src.scrollTop = Math.max(0, top - src.clientHeight / 2);
}

// Where the line holding a text box's character `unit` begins, in pixels from the top of the
// box's content. Long paragraphs wrap, so the lines are measured on a copy of the box laid out
// the same way; without layout, line breaks times the line height.
function lineTop(box, unit) {
  const style = getComputedStyle(box);
  const lineHeight = parseFloat(style.lineHeight) || 26;
  if (!box.clientWidth) return (box.value.slice(0, unit).split('\n').length - 1) * lineHeight;
  const mirror = el('div', { 'aria-hidden': 'true' }, box.value.slice(0, unit));
  const marker = el('span', {}, '\u200b');
  mirror.append(marker);
  for (const p of ['fontFamily', 'fontSize', 'fontWeight', 'lineHeight', 'letterSpacing', 'paddingTop',
    'paddingRight', 'paddingBottom', 'paddingLeft', 'borderTopWidth', 'borderLeftWidth', 'borderRightWidth',
    'boxSizing', 'tabSize', 'wordBreak', 'overflowWrap']) {
    mirror.style[p] = style[p];
  }
  Object.assign(mirror.style, {
    position: 'absolute', left: '-10000px', top: '0', visibility: 'hidden', whiteSpace: 'pre-wrap',
    width: box.clientWidth + 'px', borderStyle: 'solid', borderColor: 'transparent',
  });
  // clientWidth leaves out the borders and the scroll bar; the copy has no scroll bar.
  mirror.style.boxSizing = 'content-box';
  mirror.style.width = (box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)) + 'px';
  document.body.append(mirror);
  const top = marker.offsetTop - parseFloat(style.paddingTop);
  mirror.remove();
  return Math.max(0, top);
}

// ================================================================================ 7. Batch view
// Entry points: renderBatch (start), batchAdd (drops).

const batch = { files: [], results: [], running: false, starting: false, outDir: '', lastOut: '', order: [] };

const WAIT = () => ({ status: 'wait' });

function waitingCount() {
  return batch.results.filter((r) => r.status === 'wait').length;
}

function batchAdd(files) {
  const given = Array.isArray(files) ? files.filter((f) => f && typeof f.path === 'string') : [];
  const listed = new Set(batch.files.map((f) => f.path));
  const fresh = given.filter((f) => !listed.has(f.path));
  if (batch.running && fresh.length) {
    toast('正在处理，等这一批完成后再添加');
    return;
  }
  if (fresh.length && batch.results.some((r) => r.status !== 'wait')) {
    // After a run: the done files go, failed and untouched ones stay for another try.
    const keep = batch.files.map((f, i) => [f, batch.results[i]]).filter(([, r]) => r.status !== 'done');
    batch.files = keep.map(([f]) => f);
    batch.results = keep.map(WAIT);
    $('batchInfo').textContent = '';
    $('batchReveal').hidden = true;
  }
  batch.files.push(...fresh);
  batch.results.push(...fresh.map(WAIT));
  if (given.length === 0) toast('没有找到可以处理的文件');
  else if (fresh.length === 0) toast('这些文件已经在列表里了');
  else if (fresh.length < given.length) toast(`已添加 ${fresh.length} 个文件，${given.length - fresh.length} 个已在列表里`);
  renderBatch();
}

function batchStatus(r, f) {
  if (r.status === 'run') {
    const [page, pages] = Array.isArray(r.page) ? r.page : [];
    return el('span', { class: 'b-st run' }, pages > 1 ? `正在识别扫描件 ${page} / ${pages} 页…` : '正在处理…');
  }
  if (r.status === 'done') {
    const kinds = Array.isArray(r.kinds) ? r.kinds.filter(Array.isArray) : [];
    return [
      el('span', { class: 'b-st done' }, `✓ 已脱敏 ${r.count ?? 0} 处`),
      kinds.length ? el('div', { class: 'b-kinds' }, kinds.map(([label, n]) => `${label} ${n}`).join(' · ')) : null,
    ];
  }
  if (r.status === 'error') return el('span', { class: 'b-st error' }, '✗ ' + (r.message ? errText(r.message) : '处理失败'));
  return el('span', { class: 'b-st wait' }, '等待 · ' + fmtSize(Number(f?.size) || 0));
}

function batchAction(r, i) {
  if (r.status === 'done' && r.out) return el('button', { class: 'linkish', type: 'button', 'data-reveal': r.out }, '显示');
  if (r.status === 'wait' && !batch.running) return el('button', { class: 'linkish', type: 'button', 'data-remove': i }, '移除');
  return null;
}

function batchRow(f, i) {
  const r = batch.results[i];
  return el('tr', { 'data-i': i },
    el('td', { class: 'b-file' }, el('div', { class: 'b-name' }, String(f.name ?? baseName(f.path))),
      f.rel ? el('div', { class: 'b-rel' }, String(f.rel)) : null),
    el('td', { class: 'b-kind' }, String(f.kind ?? '')),
    el('td', { class: 'b-status' }, batchStatus(r, f)),
    el('td', { class: 'b-act' }, batchAction(r, i)));
}

function renderBatch() {
  const empty = batch.files.length === 0;
  $('batchEmpty').hidden = !empty;
  $('batchWrap').hidden = empty;
  fill($('batchBody'), batch.files.map(batchRow));
  const waiting = waitingCount();
  const start = $('batchStart');
  start.disabled = batch.running || batch.starting || waiting === 0;
  start.textContent = batch.running ? '正在处理…' : waiting ? `开始脱敏（${waiting} 个文件）` : '开始脱敏';
  $('batchStop').hidden = !batch.running;
  for (const id of ['batchAddFiles', 'batchAddFolder', 'batchClear', 'batchOutMode']) $(id).disabled = batch.running;
}

// During a run only the changed row is redrawn: lists can be long.
function batchUpdateRow(i) {
  const row = $('batchBody').querySelector(`tr[data-i="${i}"]`);
  if (!row) {
    renderBatch();
    return;
  }
  const r = batch.results[i];
  fill(row.cells[2], batchStatus(r, batch.files[i]));
  fill(row.cells[3], r.status === 'done' && r.out ? batchAction(r, i) : null);
  if (r.status === 'run') row.scrollIntoView({ block: 'nearest' });
}

function batchProgress() {
  const finished = batch.order.filter((i) => ['done', 'error'].includes(batch.results[i]?.status)).length;
  return `${finished} / ${batch.order.length}`;
}

async function batchPick(cmd) {
  let files;
  try {
    files = await call(cmd);
  } catch (e) {
    toastError(e);
    return;
  }
  // A cancelled file dialog answers an empty list, a cancelled folder dialog null.
  if (cmd === 'batch_pick_files' ? Array.isArray(files) && files.length : files !== null) batchAdd(files);
}

function renderOutDir() {
  const select = $('batchOutMode');
  const dir = select.value === 'dir' && batch.outDir;
  $('batchOutDir').hidden = !dir;
  // The box is cut at its start (right to left); the marks keep a path's slashes in place.
  $('batchOutDir').textContent = dir ? '\u200e' + dir + '\u200e' : '';
  $('batchOutDir').title = dir || '';
  select.options[1].textContent = dir ? '指定文件夹（点此更换）' : '指定文件夹…';
  // Choosing the option that is already chosen raises no change event: with a folder chosen, the
  // select shows a hidden twin of the option, so that picking "点此更换" is a change again.
  let twin = select.options[2];
  if (!twin) {
    twin = el('option', { value: 'dir', hidden: true, disabled: true });
    select.append(twin);
  }
  twin.textContent = select.options[1].textContent;
  if (dir) select.selectedIndex = 2;
}

async function onOutMode() {
  if ($('batchOutMode').value === 'dir') {
    let dir = null;
    try {
      dir = await call('batch_pick_output');
    } catch (e) {
      toastError(e);
    }
    if (dir) batch.outDir = String(dir);
    else if (!batch.outDir) $('batchOutMode').value = 'beside';
  }
  renderOutDir();
}

async function batchStart() {
  if (batch.running || batch.starting) return;
  const order = [];
  batch.results.forEach((r, i) => { if (r.status === 'wait') order.push(i); });
  if (order.length === 0) return;
  const outDir = $('batchOutMode').value === 'dir' ? batch.outDir : '';
  const files = order.map((i) => ({ path: batch.files[i].path, rel: String(batch.files[i].rel ?? '') }));
  // Set before the call: the first events of the run may come before its answer.
  batch.order = order;
  batch.starting = true;
  renderBatch();
  try {
    await call('batch_start', { files, outDir });
  } catch (e) {
    batch.starting = false;
    batch.order = [];
    renderBatch();
    toastError(e);
    return;
  }
  batch.starting = false;
  batch.running = true;
  batch.lastOut = '';
  $('batchInfo').textContent = batchProgress();
  $('batchReveal').hidden = true;
  renderBatch();
}

function onBatchItem(e) {
  const item = e?.payload;
  const i = batch.order[item?.index];
  if (i === undefined || !batch.files[i]) return;
  if (item.status === 'running') {
    batch.results[i] = { status: 'run', page: item.page ?? null };
  } else {
    batch.results[i] = {
      status: item.status === 'done' ? 'done' : 'error', count: item.count ?? 0, out: item.out ?? null,
      message: item.message ?? null, kinds: item.kinds ?? [],
    };
  }
  if (item.out) batch.lastOut = String(item.out);
  $('batchInfo').textContent = batchProgress();
  batchUpdateRow(i);
}

function onBatchDone(e) {
  const d = e?.payload ?? {};
  batch.running = false;
  batch.starting = false;
  // Files the run did not reach (after a stop) can be started again.
  for (const i of batch.order) if (batch.results[i]?.status === 'run') batch.results[i] = WAIT();
  let message = `完成 ${d.done ?? 0} 个文件，共脱敏 ${d.total_spans ?? 0} 处`;
  if (d.failed) message += `，${d.failed} 个失败`;
  if (d.cancelled) message += '（已停止）';
  $('batchInfo').textContent = message;
  toast(message, 4000);
  if (d.out_dir) batch.lastOut = String(d.out_dir);
  $('batchReveal').hidden = !batch.lastOut;
  renderBatch();
  refreshStatus();
}

function reveal(path) {
  call('reveal', { path }).catch(toastError);
}

$('batchAddFiles').addEventListener('click', () => batchPick('batch_pick_files'));
$('batchAddFolder').addEventListener('click', () => batchPick('batch_pick_folder'));
$('batchClear').addEventListener('click', () => {
  if (batch.running) return;
  batch.files = [];
  batch.results = [];
  $('batchInfo').textContent = '';
  $('batchReveal').hidden = true;
  renderBatch();
});
$('batchOutMode').addEventListener('change', onOutMode);
$('batchStart').addEventListener('click', batchStart);
$('batchStop').addEventListener('click', () => {
  call('batch_cancel').catch(toastError);
  $('batchStop').hidden = true;
  toast('当前文件处理完后停止');
});
$('batchReveal').addEventListener('click', () => {
  if (batch.lastOut) reveal(batch.lastOut);
});
$('batchBody').addEventListener('click', (e) => {
  const show = e.target.closest('[data-reveal]');
  if (show) {
    reveal(show.dataset.reveal);
    return;
  }
  const remove = e.target.closest('[data-remove]');
  if (!remove || batch.running) return;
  const i = Number(remove.dataset.remove);
  batch.files.splice(i, 1);
  batch.results.splice(i, 1);
  renderBatch();
});
listen('batch-item', onBatchItem);
listen('batch-done', onBatchDone);

// ============================================================================ 8. Restore views
// Entry points: restoreState, replyChanged (the 500 ms watcher), runRestore, restoreFile (drops),
// renderMapping (tab switch).

const restoreState = { map: new Map(), off: new Set(), text: '' };

const RESTORE_DELAY_MS = 200;
const RESTORE_EMPTY = '还原结果会出现在这里。';
let restoreTimer = 0;
let restoreSeq = 0;

function replyChanged() {
  // A scheduled restore reads the box when it runs.
  return !restoreTimer && $('reply').value !== restoreState.text;
}

function runRestore() {
  clearTimeout(restoreTimer);
  restoreTimer = setTimeout(() => {
    restoreTimer = 0;
    restoreNow();
  }, RESTORE_DELAY_MS);
}

async function restoreNow() {
  const seq = ++restoreSeq;
  const text = $('reply').value;
  if (text !== restoreState.text) {
    restoreState.off = new Set();
    restoreState.text = text;
  }
  if (!text.trim()) {
    fill($('restored'), el('div', { class: 'empty', text: RESTORE_EMPTY }));
    $('copyRestored').disabled = true;
    $('restoreInfo').textContent = '';
    return;
  }
  let rows;
  try {
    rows = await call('mapping');
  } catch (e) {
    toastError(e);
    return;
  }
  if (seq !== restoreSeq) return;
  restoreState.map = new Map((Array.isArray(rows) ? rows : []).filter(Array.isArray)
    .map(([ph, original]) => [String(ph), String(original ?? '')]));
  renderRestored();
}

// Walks the placeholders of the reply: found ones are numbered from 0 in text order (the indices
// of `off`), the others are counted as missing.
function walkPlaceholders(text, onText, onPlace) {
  let last = 0;
  let index = 0;
  for (const m of text.matchAll(PH_RE)) {
    if (m.index > last) onText(text.slice(last, m.index));
    const original = restoreState.map.get(phKey(m));
    onPlace(m[0], original, original === undefined ? -1 : index++);
    last = m.index + m[0].length;
  }
  if (last < text.length) onText(text.slice(last));
}

function renderRestored() {
  const parts = [];
  let restored = 0;
  let missing = 0;
  walkPlaceholders(restoreState.text, (t) => parts.push(t), (written, original, i) => {
    if (i < 0) {
      missing++;
      parts.push(written);
    } else if (restoreState.off.has(i)) {
      parts.push(el('span', { class: 'restored-val off', title: '点击还原', 'data-i': i }, written));
    } else {
      restored++;
      parts.push(el('span', { class: 'restored-val', title: written + '，点击改回占位符', 'data-i': i }, original));
    }
  });
  fill($('restored'), parts);
  $('copyRestored').disabled = false;
  let info = `已还原 ${restored} 处`;
  if (restoreState.off.size) info += `，${restoreState.off.size} 处保留占位符`;
  if (missing) info += `，${missing} 处在映射表里找不到`;
  $('restoreInfo').textContent = info;
}

async function copyRestored() {
  const parts = [];
  walkPlaceholders(restoreState.text, (t) => parts.push(t),
    (written, original, i) => parts.push(i >= 0 && !restoreState.off.has(i) ? original : written));
  try {
    await copyText(parts.join(''));
  } catch (e) {
    toastError(e);
    return;
  }
  toast(restoreState.off.size ? `已复制（${restoreState.off.size} 处保留占位符）` : '已复制还原后的文本');
}

async function restoreFile(path) {
  const result = path ? await callShowingError('restore_path', { path }) : await callShowingError('restore_file');
  if (!result) return;
  toast(`已还原 ${result.count} 处，保存为 ${baseName(result.path)}`);
}

async function renderMapping() {
  const rows = await callShowingError('mapping');
  if (rows === null) return;   // failed: the table keeps what it showed
  const body = $('mapTable').tBodies[0];
  if (!Array.isArray(rows) || rows.length === 0) {
    fill(body, el('tr', {}, el('td', { class: 'none', colSpan: 2, text: '还没有脱敏记录' })));
    return;
  }
  fill(body, rows.map(([ph, original]) =>
    el('tr', {}, el('td', { class: 'mono', text: ph }), el('td', { text: original }))));
}

$('reply').addEventListener('input', runRestore);
$('reply').addEventListener('compositionend', runRestore);
$('restored').addEventListener('click', (e) => {
  const place = e.target.closest('.restored-val');
  if (!place) return;
  const i = Number(place.dataset.i);
  if (restoreState.off.has(i)) restoreState.off.delete(i);
  else restoreState.off.add(i);
  renderRestored();
});
$('copyRestored').addEventListener('click', copyRestored);
$('restoreFileBtn').addEventListener('click', () => restoreFile());

$('exportMapBtn').addEventListener('click', async () => {
  const path = await callShowingError('export_mapping');
  if (path) toast('映射表已保存：' + baseName(path), 4000);
});

$('importMapBtn').addEventListener('click', async () => {
  const n = await callShowingError('import_mapping');
  if (!n) return;   // cancelled (or nothing in it)
  toast(`已导入 ${n} 条，可以还原以前的占位符了`, 4000);
  renderMapping();
  refreshStatus();
  runRestore();
});

$('resetBtn').addEventListener('click', async () => {
  try {
    await call('reset_session');
  } catch (e) {
    toastError(e);
    return;
  }
  state.customs.clear();
  renderMapping();
  refreshStatus();
  // The masking view's placeholders are numbered afresh; a blank text has no preview to redo.
  if (state.text.trim()) updatePreview();
  // Restored places of a table that no longer exists would mislead.
  if (restoreState.text.trim()) runRestore();
  toast('映射表已清空');
});

// =========================================================================== 9. Settings view
// Entry points: SET, renderSettings (start, tab switch), loadDict (tab switch), saveSettings,
// applyScheme, updateStyleHint, dictWhiteConflicts, ruleFromExample, unquote.
//
// Every change is written at once through "save_settings" and the view is drawn again from a fresh
// "get_settings". Only the rules table keeps unsaved edits (`SET.draft`), so that saving another
// setting never stores a rule that was not checked, and redrawing never throws the edits away.

const SET = { schemes: null, auto: [], st: null, draft: null };
// The whitelist box keeps what the user typed until it is saved or replaced by a scheme.
let whiteEdited = false;

// The kinds a user can switch, in the groups and order shown.
const SCOPE = [
  ['个人信息', ['Person', 'Phone', 'Landline', 'IdNumber', 'Passport', 'Permit', 'Email', 'WeChat', 'QQ',
    'Address', 'Postcode', 'Age', 'Ethnicity', 'Health']],
  ['地区与品牌', ['Region', 'Brand']],
  ['机构与账户', ['Org', 'BankCard', 'CreditCode', 'TaxId', 'BizRegNo', 'Invoice', 'Policy', 'SocialCard']],
  ['法律与公文', ['CaseNo', 'DocNo', 'LawyerLicense', 'PropertyCert']],
  ['医疗与车辆', ['MedicalNo', 'LicensePlate', 'Vin', 'EngineNo']],
  ['数字', ['Money', 'Date', 'Number']],
  ['编号与网络', ['OtherId', 'Url', 'Domain', 'Ip']],
];
const SCOPE_NAME = { Region: '省市县' };
const SCOPE_TIP = {
  Region: '只写到省、市、县、区的地名，比如「河南省郑州市」。默认不替换；带路名门牌的完整地址一直会替换',
  Brand: '引号里、后面跟着 APP、软件、平台、商标的名字，比如「“砚汀”APP」；文中同名的地方一起替换',
  Domain: '不带 www 的域名和应用包名，比如 yanting.cn、cn.yanting.app',
};
const RULE_KINDS = ['Custom', 'OtherId', 'Project', 'Product', 'Account', 'Person', 'Org', 'Address',
  'Phone', 'IdNumber', 'BankCard', 'Money', 'Date', 'Number', 'CaseNo', 'DocNo', 'MedicalNo', 'Policy'];

// Line icons on a 24 × 24 grid, drawn with round strokes and no fill.
const IND_ICON = {
  general: [['rect', { x: 4, y: 4, width: 7, height: 7, rx: 1.5 }], ['rect', { x: 13, y: 4, width: 7, height: 7, rx: 1.5 }],
    ['rect', { x: 4, y: 13, width: 7, height: 7, rx: 1.5 }], ['rect', { x: 13, y: 13, width: 7, height: 7, rx: 1.5 }]],
  gov: [['path', { d: 'M3 9 12 4l9 5Z' }], ['path', { d: 'M6 11v7M10 11v7M14 11v7M18 11v7M3 20.5h18' }]],
  legal: [['path', { d: 'M12 4v16M8 20h8M5 7h14M5 7l-2.5 6M5 7l2.5 6M19 7l-2.5 6M19 7l2.5 6' }],
    ['path', { d: 'M2.5 13a2.5 2 0 0 0 5 0ZM16.5 13a2.5 2 0 0 0 5 0Z' }]],
  judgment: [['path', { d: 'm10 3.5 6.5 6.5M7.5 6l6.5 6.5M9 4.8l5.7 5.7M11 12.5 4 19.5M12 21h9' }]],
  medical: [['rect', { x: 4, y: 4, width: 16, height: 16, rx: 3 }], ['path', { d: 'M12 8v8M8 12h8' }]],
  finance: [['rect', { x: 3, y: 6, width: 18, height: 12, rx: 2 }], ['path', { d: 'M3 10h18M6.5 14.5h4' }]],
  hr: [['circle', { cx: 9, cy: 8, r: 3 }], ['path', { d: 'M3.5 19a5.5 5.5 0 0 1 11 0' }],
    ['circle', { cx: 16.5, cy: 9, r: 2.5 }], ['path', { d: 'M15.8 14.1A4.5 4.5 0 0 1 20.5 19' }]],
  education: [['path', { d: 'M2 9l10-5 10 5-10 5Z' }], ['path', { d: 'M6 11v5c0 1.5 3 3 6 3s6-1.5 6-3v-5M22 9v5' }]],
  ecommerce: [['path', { d: 'M5 8h14l-1 12H6Z' }], ['path', { d: 'M9 8V6.5a3 3 0 0 1 6 0V8' }]],
  mine: [['path', { d: 'M12 3l2.35 5.76 6.21.46-4.76 4.02 1.49 6.04L12 16l-5.29 3.28 1.49-6.04-4.76-4.02 6.21-.46Z' }]],
};

function indIcon(id) {
  const shapes = IND_ICON[Object.hasOwn(IND_ICON, id) ? id : 'general'];
  return svgEl('svg', {
    class: 'ind-icon', viewBox: '0 0 24 24', width: 15, height: 15, fill: 'none', stroke: 'currentColor',
    'stroke-width': 1.6, 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true',
  }, shapes.map(([tag, attrs]) => svgEl(tag, attrs)));
}

// --- schemes

function allSchemes() {
  const mine = (SET.st?.my_schemes ?? []).map((m) => {
    const n = Array.isArray(m.custom_rules) ? m.custom_rules.length : 0;
    return {
      id: 'my:' + m.name, name: m.name, desc: '我的方案' + (n ? '，含 ' + n + ' 条自定义规则' : ''),
      kinds: Array.isArray(m.kinds) ? m.kinds : [], style: m.style, mine: m,
    };
  });
  return [...(SET.schemes ?? []), ...mine];
}

function findScheme(id) {
  return allSchemes().find((s) => s.id === id);
}

function currentScheme() {
  return findScheme(SET.st?.scheme) ?? allSchemes()[0];
}

function enabledKinds() {
  const off = new Set(SET.st?.disabled_kinds ?? []);
  return SET.auto.filter((k) => !off.has(k));
}

// Whether the kinds or the style differ from what the current scheme sets.
function isTweaked() {
  const cur = currentScheme();
  if (!cur || !SET.st) return false;
  const on = new Set(enabledKinds());
  const wanted = new Set(cur.kinds.filter((k) => SET.auto.includes(k)));
  const same = on.size === wanted.size && [...on].every((k) => wanted.has(k));
  return !(same && SET.st.style === cur.style);
}

function currentAsScheme(name) {
  return {
    name,
    kinds: enabledKinds(),
    style: SET.st.style,
    whitelist: SET.st.whitelist ?? '',
    custom_rules: structuredClone(SET.st.custom_rules ?? []),
  };
}

async function saveSettings(message, ms) {
  if (!SET.st) return;
  try {
    await call('save_settings', { settings: SET.st });
  } catch {
    // Not shown: the next drawing reads what is stored.
    return;
  }
  if (message) toast(message, ms);
  renderSettings();
  runDetect();
  refreshStatus();
}

function applyScheme(id) {
  const s = findScheme(id);
  if (!s || !SET.st) return;
  SET.st.scheme = s.id;
  SET.st.disabled_kinds = SET.auto.filter((k) => !s.kinds.includes(k));
  SET.st.style = s.style;
  if (s.mine) {
    SET.st.whitelist = s.mine.whitelist ?? '';
    SET.st.custom_rules = structuredClone(s.mine.custom_rules ?? []);
    SET.draft = null;
    whiteEdited = false;
  }
  saveSettings('已切换到「' + s.name + '」方案');
}

// --- drawing

let settingsSeq = 0;

async function renderSettings() {
  const seq = ++settingsSeq;
  try {
    if (!SET.schemes) {
      const [list, auto] = await call('schemes');
      SET.schemes = Array.isArray(list) ? list : [];
      SET.auto = Array.isArray(auto) ? auto : [];
    }
    const st = await call('get_settings');
    if (seq !== settingsSeq || !st) return;
    SET.st = st;
  } catch {
    return;
  }
  drawSettings();
}

function drawSettings() {
  const st = SET.st;
  const cur = currentScheme();
  fill($('schemeList'), allSchemes().map((s) => {
    const active = cur && s.id === cur.id;
    return el('button', {
      type: 'button', class: 'scheme-btn' + (active ? ' active' : '') + (s.mine ? ' mine' : ''),
      'data-id': s.id, role: 'radio', 'aria-checked': String(!!active), title: s.desc,
    }, s.name, s.mine ? el('span', { class: 'del', 'data-del': s.name, title: '删除这个方案', text: '×' }) : null);
  }));
  $('schemeDesc').textContent = cur?.desc ?? '';
  renderRules();
  $('schemeTweaked').hidden = !isTweaked();
  for (const radio of document.querySelectorAll('input[name="style"]')) radio.checked = radio.value === st.style;
  fill($('scope'), SCOPE.map(([group, kinds]) => el('div', { class: 'scope-row' },
    el('span', { class: 'scope-group', text: group }),
    el('div', { class: 'scope-kinds' }, kinds.map((k) => el('label', { class: 'check', title: SCOPE_TIP[k] },
      el('input', { type: 'checkbox', 'data-kind': k, checked: !(st.disabled_kinds ?? []).includes(k) }),
      ' ' + (SCOPE_NAME[k] ?? kindLabel(k) ?? k)))))));
  if (!whiteEdited) $('white').value = st.whitelist ?? '';
  updateStyleHint(st.style);
  renderIndustryBar();
}

function renderIndustryBar() {
  if (!SET.schemes || !SET.st) return;
  const cur = currentScheme();
  fill($('industryList'), allSchemes().map((s) => {
    const active = cur && s.id === cur.id;
    return el('button', {
      type: 'button', class: 'ind-btn' + (active ? ' active' : '') + (s.mine ? ' mine' : ''),
      'data-id': s.id, role: 'radio', 'aria-checked': String(!!active), title: s.desc,
    }, indIcon(s.mine ? 'mine' : s.id), el('span', { text: s.name }));
  }));
  $('industryDesc').textContent = cur?.desc ?? '';
  $('industryDesc').title = cur?.desc ?? '';
  $('industryTweaked').hidden = !isTweaked();
  state.strict = SET.st.strict === true;
  $('strictMode').checked = state.strict;
}

function updateStyleHint(style) {
  $('copyBtn').textContent = style && style !== 'Placeholder' ? '复制脱敏文本（不可还原）' : '复制脱敏文本';
}

// --- scheme list, industry bar, style, scope, strict mode

$('schemeList').addEventListener('click', (e) => {
  if (!SET.st) return;
  const del = e.target.closest('[data-del]');
  if (del) {
    const name = del.dataset.del;
    SET.st.my_schemes = (SET.st.my_schemes ?? []).filter((m) => m.name !== name);
    if (SET.st.scheme === 'my:' + name) SET.st.scheme = 'general';
    saveSettings('已删除方案「' + name + '」');
    return;
  }
  const btn = e.target.closest('.scheme-btn');
  if (btn) applyScheme(btn.dataset.id);
});

$('industryList').addEventListener('click', (e) => {
  const btn = e.target.closest('.ind-btn');
  if (btn && !btn.classList.contains('active')) applyScheme(btn.dataset.id);
});

$('industryTune').addEventListener('click', () => switchTab('dict'));

$('strictMode').addEventListener('change', () => {
  if (!SET.st) return;
  const on = $('strictMode').checked;
  SET.st.strict = on;
  state.strict = on;
  saveSettings(on ? '已打开严格模式：拿不准的地方也会替换' : '已关闭严格模式：拿不准的地方用虚线标出，由你确认');
});

for (const radio of document.querySelectorAll('input[name="style"]')) {
  radio.addEventListener('change', () => {
    if (!SET.st || !radio.checked) return;
    SET.st.style = radio.value;
    saveSettings(radio.value === 'Placeholder' ? '占位符替换：AI 回复后可以还原' : '这种样式替换后不能还原，适合对外公开、存档');
  });
}

$('scope').addEventListener('change', () => {
  if (!SET.st) return;
  SET.st.disabled_kinds = [...$('scope').querySelectorAll('input[data-kind]')]
    .filter((box) => !box.checked).map((box) => box.dataset.kind);
  saveSettings();
});

// --- own schemes

$('saveSchemeBtn').addEventListener('click', () => {
  $('saveSchemeRow').hidden = false;
  $('schemeName').focus();
});

$('saveSchemeCancel').addEventListener('click', () => {
  $('saveSchemeRow').hidden = true;
});

$('saveSchemeOk').addEventListener('click', () => {
  if (!SET.st) return;
  const name = $('schemeName').value.trim();
  if (!name) return toast('先起个名字');
  if ((SET.schemes ?? []).some((s) => s.name === name)) return toast('和内置方案重名了，换一个名字');
  const scheme = currentAsScheme(name);
  SET.st.my_schemes = [...(SET.st.my_schemes ?? []).filter((m) => m.name !== name), scheme];
  SET.st.scheme = 'my:' + name;
  $('saveSchemeRow').hidden = true;
  $('schemeName').value = '';
  saveSettings('已保存为「' + name + '」');
});

$('exportSchemeBtn').addEventListener('click', async () => {
  if (!SET.st) return;
  const cur = findScheme(SET.st.scheme);
  const name = cur ? cur.name + (isTweaked() ? '（调整）' : '') : '我的方案';
  try {
    const path = await call('export_scheme', { scheme: currentAsScheme(name) });
    if (path) toast('方案已导出：' + baseName(path) + '，发给同事后在这里「导入方案」即可', 4500);
  } catch (e) {
    toastError(e);
  }
});

$('importSchemeBtn').addEventListener('click', async () => {
  if (!SET.st) return;
  let s;
  try {
    s = await call('import_scheme');
  } catch (e) {
    toastError(e);
    return;
  }
  if (!s || typeof s !== 'object') return;
  let name = typeof s.name === 'string' && s.name ? s.name : '导入的方案';
  if ((SET.schemes ?? []).some((b) => b.name === name)) name += '（导入）';
  const kinds = Array.isArray(s.kinds) ? s.kinds : [];
  const scheme = { ...s, name, kinds };
  SET.st.my_schemes = [...(SET.st.my_schemes ?? []).filter((m) => m.name !== name), scheme];
  SET.st.scheme = 'my:' + name;
  SET.st.disabled_kinds = SET.auto.filter((k) => !kinds.includes(k));
  if (typeof s.style === 'string') SET.st.style = s.style;
  SET.st.whitelist = typeof s.whitelist === 'string' ? s.whitelist : '';
  SET.st.custom_rules = Array.isArray(s.custom_rules) ? structuredClone(s.custom_rules) : [];
  SET.draft = null;
  whiteEdited = false;
  saveSettings('已导入并启用方案「' + name + '」');
});

// --- user rules

// Quotation marks copied along with a rule from an explanation.
function unquote(text) {
  return String(text ?? '').trim()
    .replace(/^[「『“‘"']+/u, '').replace(/[」』”’"']+$/u, '').trim();
}

const RE_SPECIAL = '.*+?^${}()|[]\\';
const KEEP = new Set('第号字年月日届期级区县市省局所部室科组码证卡编');

function reEscape(text) {
  return Array.from(text, (c) => (RE_SPECIAL.includes(c) ? '\\' + c : c)).join('');
}

// A rule that matches texts shaped like the example: digits and letters of about the same length,
// the same characters around them, and only the value after a label.
function ruleFromExample(example) {
  const text = String(example ?? '').trim();
  const m = /^([\p{Script=Han}A-Za-z ]{1,12}?)\s*[:：]\s*(\S[\s\S]*)$/u.exec(text);
  const label = m ? m[1].trim() : '';
  const value = m && label ? m[2].trim() : text;
  const runs = value.match(/[0-9]+|[A-Za-z]+|\s+|\p{Script=Han}+|[\s\S]/gu) ?? [];
  let out = '';
  for (const run of runs) {
    const n = Array.from(run).length;
    if (/^[0-9]/.test(run)) {
      out += n >= 4 ? '\\d{' + (n - 2) + ',' + (n + 2) + '}' : '\\d{1,' + (n + 2) + '}';
    } else if (/^[A-Za-z]/.test(run)) {
      out += n <= 4 && /^[A-Z]+$/.test(run) ? run : '[A-Za-z]{' + Math.max(1, n - 2) + ',' + (n + 2) + '}';
    } else if (/^\s/.test(run)) {
      out += '\\s*';
    } else if (/^\p{Script=Han}/u.test(run)) {
      let others = 0;
      const flush = () => {
        if (others === 1) out += '\\p{Han}';
        else if (others > 1) out += '\\p{Han}{1,' + (others + 1) + '}';
        others = 0;
      };
      for (const c of run) {
        if (KEEP.has(c)) {
          flush();
          out += c;
        } else {
          others++;
        }
      }
      flush();
    } else {
      out += reEscape(run);
    }
  }
  return label
    ? { name: label, pattern: reEscape(label) + '[:：]\\s*(' + out + ')', kind: 'Custom' }
    : { name: '按例子生成的规则', pattern: out, kind: 'Custom' };
}

function shownRules() {
  return SET.draft ?? SET.st?.custom_rules ?? [];
}

// Draws the rules table; `errors` are [index, message] pairs from "check_rules".
function renderRules(errors = []) {
  const rules = shownRules();
  const bad = new Map(errors.map(([i, message]) => [i, message]));
  if (!rules.length) {
    fill($('rulesBody'), el('tr', {}, el('td', { colSpan: 4, class: 'none', text: '还没有自定义规则' })));
    return;
  }
  fill($('rulesBody'), rules.map((r, i) => el('tr', { 'data-i': i },
    el('td', {}, el('input', { type: 'text', class: 'nm', value: r.name ?? '', placeholder: '例如 内部工号' })),
    el('td', {},
      patternInput(r.pattern, bad.has(i)),
      bad.has(i) ? el('div', { class: 'rule-err', text: bad.get(i) }) : null),
    el('td', {}, el('select', { class: 'kd' }, RULE_KINDS.map((k) => el('option', {
      value: k, text: kindLabel(k) ?? k, selected: k === (RULE_KINDS.includes(r.kind) ? r.kind : RULE_KINDS[0]),
    })))),
    el('td', {}, el('button', { type: 'button', class: 'linkish', 'data-rm': i, text: '删除' })))));
}

function patternInput(pattern, bad) {
  const input = el('input', {
    type: 'text', class: 'pat' + (bad ? ' bad' : ''), value: pattern ?? '',
    placeholder: '例如 GH-\\d{6}，或用上面的例子生成',
  });
  input.spellcheck = false;
  return input;
}

function readRules() {
  return [...$('rulesBody').querySelectorAll('tr[data-i]')].map((tr) => ({
    name: tr.querySelector('.nm').value.trim(),
    pattern: unquote(tr.querySelector('.pat').value),
    kind: tr.querySelector('.kd').value,
  }));
}

let ruleFocus = -1;
let ruleTestTimer = 0;
let ruleTestSeq = 0;

async function testRule() {
  clearTimeout(ruleTestTimer);
  const seq = ++ruleTestSeq;
  const out = $('ruleTestOut');
  const row = ruleFocus >= 0 ? $('rulesBody').querySelector(`tr[data-i="${ruleFocus}"]`) : null;
  const pattern = row ? unquote(row.querySelector('.pat').value) : '';
  if (!pattern) return void (out.textContent = '');
  const text = $('ruleTestText').value;
  if (!text) return void (out.textContent = '粘贴一段文字即可测试');
  let shown;
  try {
    const hits = await call('test_rule', { pattern, text });
    const list = Array.isArray(hits) ? hits.map(String) : [];
    shown = list.length
      ? '命中 ' + list.length + ' 处：' + list.slice(0, 6).join('、') + (list.length > 6 ? '…' : '')
      : '没有命中';
  } catch (e) {
    shown = errText(e);
  }
  if (seq === ruleTestSeq) out.textContent = shown;
}

function testRuleSoon() {
  clearTimeout(ruleTestTimer);
  ruleTestTimer = setTimeout(testRule, 250);
}

$('rulesBody').addEventListener('input', () => {
  SET.draft = readRules();
  testRuleSoon();
});
$('rulesBody').addEventListener('change', () => { SET.draft = readRules(); });
$('ruleTestText').addEventListener('input', testRuleSoon);
$('rulesBody').addEventListener('focusin', (e) => {
  const tr = e.target.closest('tr[data-i]');
  if (!tr) return;
  ruleFocus = Number(tr.dataset.i);
  testRule();
});

$('rulesBody').addEventListener('click', (e) => {
  const rm = e.target.closest('[data-rm]');
  if (!rm) return;
  const i = Number(rm.dataset.rm);
  SET.draft = readRules().filter((_, j) => j !== i);
  if (ruleFocus === i) ruleFocus = -1;
  else if (ruleFocus > i) ruleFocus--;
  renderRules();
  testRule();
});

$('addRuleBtn').addEventListener('click', () => {
  SET.draft = [...readRules(), { name: '', pattern: '', kind: 'Custom' }];
  renderRules();
  const pats = $('rulesBody').querySelectorAll('.pat');
  pats[pats.length - 1]?.focus();
});

$('ruleGenBtn').addEventListener('click', async () => {
  const example = $('ruleExample').value.trim();
  if (!example) return toast('先在左边粘贴一个例子，比如：军官证号：空字第 20071203 号');
  const rule = ruleFromExample(example);
  let errors;
  try {
    errors = await call('check_rules', { patterns: [rule.pattern] });
  } catch {
    errors = [[0, '']];
  }
  if (Array.isArray(errors) && errors.length) return toast('这个例子生成不了规则，请换一个，或者直接写规则', 4000);
  SET.draft = [...readRules().filter((r) => r.name || r.pattern), rule];
  renderRules();
  ruleFocus = SET.draft.length - 1;
  $('ruleTestText').value = example;
  testRule();
  toast('已生成规则「' + rule.name + '」，下面是用例子测试的结果；没问题就点「保存」', 4000);
});

$('saveRulesBtn').addEventListener('click', async () => {
  if (!SET.st) return;
  const rules = readRules();
  const unwritten = rules.findIndex((r) => r.name && !r.pattern);
  if (unwritten >= 0) {
    SET.draft = rules;
    renderRules();
    $('rulesBody').querySelectorAll('.pat')[unwritten]?.focus();
    toast('「' + rules[unwritten].name + '」还没写规则（灰色字只是示例）。可以在上面粘贴一个例子，点「按例子生成规则」', 6000);
    return;
  }
  const kept = rules.filter((r) => r.pattern);
  let errors;
  try {
    errors = await call('check_rules', { patterns: kept.map((r) => r.pattern) });
  } catch (e) {
    toastError(e);
    return;
  }
  if (Array.isArray(errors) && errors.length) {
    SET.draft = kept;
    renderRules(errors);
    toast('有规则写得不对，已标红');
    return;
  }
  SET.st.custom_rules = kept.map((r, i) => ({ ...r, name: r.name || '规则' + (i + 1) }));
  SET.draft = null;
  saveSettings('已保存 ' + kept.length + ' 条自定义规则');
});

// --- dictionary and whitelist

$('white').addEventListener('input', () => { whiteEdited = true; });

async function loadDict() {
  const text = await callShowingError('get_dict');
  if (text !== null) $('dict').value = text;
  renderSettings();
}

// The dictionary words that are also whitelist words, once each, in dictionary order.
function dictWhiteConflicts(dictText, whiteText) {
  const white = new Set(String(whiteText ?? '').split(/\r?\n/).map((l) => l.trim()).filter(Boolean));
  const seen = new Set();
  for (const line of String(dictText ?? '').split(/\r?\n/)) {
    const word = line.split(/[，,]/)[0].trim();
    if (word && white.has(word)) seen.add(word);
  }
  return [...seen];
}

function conflictNote(conflicts) {
  if (!conflicts.length) return '';
  return '；注意：' + conflicts.slice(0, 3).map((w) => '「' + w + '」').join('')
    + (conflicts.length > 3 ? ' 等 ' + conflicts.length + ' 个词' : '') + '同时在词库和白名单里，按词库替换';
}

$('saveDict').addEventListener('click', async () => {
  const text = $('dict').value;
  try {
    await call('save_dict', { text });
  } catch (e) {
    toastError(e);
    return;
  }
  const note = conflictNote(dictWhiteConflicts(text, $('white').value));
  toast('词库已保存' + note, note ? 6000 : 2200);
  runDetect();
});

$('saveWhite').addEventListener('click', () => {
  if (!SET.st) return;
  const text = $('white').value;
  SET.st.whitelist = text;
  whiteEdited = false;
  const count = text.split(/\r?\n/).filter((l) => l.trim()).length;
  const note = conflictNote(dictWhiteConflicts($('dict').value, text));
  saveSettings(count ? '白名单已保存（' + count + ' 个词）' + note : '白名单已清空', note ? 6000 : undefined);
});

// ================================================================================ 10. Dialogs
// Entry points: openErr (model pill), openAbout (header pills), checkMyReports and
// autoCheckUpdate (scheduled at start), onUpdateProgress ("update-progress").

const ERR_TEXTS = {
  error: {
    title: '识别模型没有加载成功',
    desc: '现在只用规则识别：手机号、身份证、银行卡等照常替换，人名、机构、地址可能漏掉。',
    note: '错误报告只包含软件版本、系统、上面的错误信息和运行日志，不含你的任何文字和文件。发送后我们会尽快修复。',
    send: '发送错误报告',
  },
  feedback: {
    title: '反馈问题',
    desc: '写下遇到的问题，我们会和软件版本、系统信息、运行日志一起收到，尽快处理。',
    note: '只发送你写的内容、软件版本、系统和运行日志（日志里没有你的文字和文件）。',
    send: '发送反馈',
  },
};
const DEFAULT_NOTES = '修复问题，提升识别准确率。';
const DOWNLOADING = '正在下载…下载完成后会自动安装并重启';

// --- what the page keeps in its own storage; missing storage and broken JSON read as empty
const MY_REPORTS = 'varlo.myReports';
const SKIP_KEY = 'varlo.skipVersion';
const MY_REPORTS_MAX = 20;
const REPORT_ASK_MS = 90 * 86400 * 1000;

function storageGet(key) {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function storageSet(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // A full or disabled storage only costs the reminder.
  }
}

function readReports() {
  let list;
  try {
    list = JSON.parse(storageGet(MY_REPORTS) ?? '[]');
  } catch {
    return [];
  }
  return Array.isArray(list)
    ? list.filter((r) => r !== null && typeof r === 'object' && r.id !== undefined && r.id !== null)
    : [];
}

function writeReports(list) {
  storageSet(MY_REPORTS, JSON.stringify(list.slice(-MY_REPORTS_MAX)));
}

function rememberReport(id, no) {
  const list = readReports().filter((r) => r.id !== id);
  list.push({ id, no, t: Date.now() });
  writeReports(list);
}

function skippedVersion() {
  return storageGet(SKIP_KEY) ?? '';
}

// --- error and feedback dialog
let errMode = 'error';

function openErr(mode, text) {
  errMode = mode === 'feedback' ? 'feedback' : 'error';
  const t = ERR_TEXTS[errMode];
  $('errTitle').textContent = t.title;
  $('errDesc').textContent = t.desc;
  $('errNote').textContent = t.note;
  $('errSend').textContent = t.send;
  $('errText').textContent = text ?? '';
  $('errText').hidden = errMode !== 'error';
  $('fbBox').hidden = errMode !== 'feedback';
  $('errCopy').hidden = errMode === 'feedback';
  $('errSend').disabled = false;
  $('errSend').hidden = false;
  $('errReveal').hidden = false;
  $('aboutModal').hidden = true;
  $('errModal').hidden = false;
  if (errMode === 'feedback') $('fbText').focus();
}

// The only way out of this dialog: a click beside it must not throw away a written report.
$('errClose').addEventListener('click', () => { $('errModal').hidden = true; });

$('errCopy').addEventListener('click', async () => {
  try {
    await copyText($('errText').textContent);
    toast('错误信息已复制');
  } catch (e) {
    toastError(e);
  }
});

function revealLog() {
  call('reveal_log').catch((e) => toast(errText(e)));
}

$('errReveal').addEventListener('click', revealLog);
$('aboutLog').addEventListener('click', revealLog);
$('aboutFeedback').addEventListener('click', () => openErr('feedback'));

$('errSend').addEventListener('click', async () => {
  const feedback = errMode === 'feedback';
  const text = feedback ? $('fbText').value.trim() : $('errText').textContent;
  if (feedback && !text) {
    toast('先写一下遇到的问题');
    $('fbText').focus();
    return;
  }
  const send = $('errSend');
  send.disabled = true;
  const kindOf = document.querySelector('input[name="fbKind"]:checked')?.value ?? '问题';
  const message = feedback
    ? '【用户反馈】澜栖文鉴 ' + $('aboutVersion').textContent + '\n[' + kindOf + '] ' + text
    : text;
  let answer;
  try {
    answer = await call('report_error', {
      message, kind: feedback ? 'feedback' : 'error', contact: feedback ? $('fbContact').value.trim() : '',
    });
  } catch (e) {
    send.disabled = false;
    toast('发送失败：' + errText(e) + '。可以复制错误信息发给客服', 7000);
    return;
  }
  const no = typeof answer?.no === 'string' ? answer.no : '';
  if (answer && answer.id !== undefined && answer.id !== null) rememberReport(answer.id, no);
  send.textContent = no ? '已发送 · 编号 ' + no : '已发送，谢谢';
  toast((feedback ? '反馈已发送，谢谢！' : '错误报告已发送，我们会尽快修复。')
    + (no ? '编号 ' + no + '，处理后会在这里告诉你' : ''), 7000);
  if (feedback) {
    $('fbText').value = '';
    $('fbContact').value = '';
  }
});

// Once per start: tells the user which of their reports have been handled.
async function checkMyReports() {
  const now = Date.now();
  const open = readReports().filter((r) => !r.done && Number.isFinite(r.t) && now - r.t < REPORT_ASK_MS);
  if (!open.length) return;
  let states;
  try {
    states = await call('report_status', { ids: open.map((r) => r.id) });
  } catch {
    return;
  }
  const handled = (Array.isArray(states) ? states : []).filter((s) => s !== null && typeof s === 'object'
    && (s.status === 'resolved' || s.status === 'ignored'));
  if (!handled.length) return;
  const handledIds = new Set(handled.map((s) => s.id));
  writeReports(readReports().map((r) => (handledIds.has(r.id) ? { ...r, done: true } : r)));
  const shown = handled.filter((s) => s.status === 'resolved' || (typeof s.reply === 'string' && s.reply));
  if (!shown.length) return;
  const text = shown.map((s) => {
    const no = s.no ?? open.find((r) => r.id === s.id)?.no ?? '';
    const reply = typeof s.reply === 'string' && s.reply ? '\n' + s.reply : '';
    return String(no) + '：' + (s.status === 'resolved' ? '已解决' : '已处理') + reply;
  }).join('\n\n');
  $('errTitle').textContent = '你的反馈有回复了';
  $('errDesc').textContent = '谢谢你帮我们改进澜栖文鉴。';
  $('errText').textContent = text;
  $('errText').hidden = false;
  $('fbBox').hidden = true;
  $('errCopy').hidden = true;
  $('errSend').hidden = true;
  $('errReveal').hidden = true;
  $('errNote').textContent = '还有问题可以在「本地处理 → 反馈问题」里继续告诉我们。';
  $('errModal').hidden = false;
}

// --- about dialog
async function openAbout() {
  try {
    const st = await call('get_settings');
    $('autoUpdate').checked = st?.auto_update === true;
    $('autoReport').checked = st?.auto_report !== false;
  } catch {
    // The switches keep what they showed last.
  }
  $('updateMsg').textContent = '';
  $('aboutModal').hidden = false;
}

$('aboutBtn').addEventListener('click', openAbout);
$('updatePill').addEventListener('click', openAbout);
$('aboutModal').querySelector('[data-close]').addEventListener('click', () => { $('aboutModal').hidden = true; });
$('aboutModal').addEventListener('click', (e) => {
  if (e.target === e.currentTarget && !$('installUpdateBtn').disabled) $('aboutModal').hidden = true;
});

// Both switches write the stored record, read fresh, and keep the settings view's copy in step so
// that its next save does not put the old value back.
async function saveSwitch(key, on, message, ms) {
  try {
    const st = await call('get_settings');
    st[key] = on;
    await call('save_settings', { settings: st });
    if (SET.st) SET.st[key] = on;
    toast(message, ms);
  } catch (e) {
    toastError(e);
  }
}

$('autoUpdate').addEventListener('change', () => {
  const on = $('autoUpdate').checked;
  saveSwitch('auto_update', on, on ? '已开启自动检查更新' : '已关闭自动检查更新，可以随时手动检查');
});

$('autoReport').addEventListener('change', () => {
  const on = $('autoReport').checked;
  if (on) saveSwitch('auto_report', true, '已开启自动发送错误报告');
  else saveSwitch('auto_report', false, '已关闭自动发送错误报告；遇到问题可以在「反馈问题」里告诉我们', 4000);
});

// --- updates
const upd = { info: null, busy: false };

function showUpdate(info) {
  upd.info = info && typeof info === 'object' && info.version ? info : null;
  const has = upd.info !== null;
  $('updatePill').hidden = !has;
  $('updateBox').hidden = !has;
  $('installUpdateBtn').hidden = !has;
  if (!has) return;
  $('updatePill').querySelector('.pill-text').textContent = '有新版本 ' + upd.info.version;
  $('updateTitle').textContent = '新版本 ' + upd.info.version + '（当前 ' + upd.info.current + '）';
  $('updateNotes').textContent = upd.info.notes || DEFAULT_NOTES;
}

async function checkUpdate(manual, prompt) {
  if (upd.busy) return;
  upd.busy = true;
  if (manual) $('updateMsg').textContent = '正在检查…';
  try {
    const info = await call('check_update');
    showUpdate(info);
    if (prompt) promptUpdate(upd.info);
    if (manual) $('updateMsg').textContent = upd.info ? '' : '已经是最新版本';
  } catch (e) {
    // Without a network the automatic check stays quiet.
    if (manual) $('updateMsg').textContent = errText(e);
  } finally {
    upd.busy = false;
  }
}

$('checkUpdateBtn').addEventListener('click', () => checkUpdate(true, false));

async function autoCheckUpdate() {
  let st;
  try {
    st = await call('get_settings');
  } catch {
    return;
  }
  if (st?.auto_update === true) checkUpdate(false, true);
}

function promptUpdate(info) {
  if (!info || info.version === skippedVersion() || !$('aboutModal').hidden) return;
  $('updTitle').textContent = '澜栖文鉴 ' + info.version + ' 已发布';
  $('updSub').textContent = '你现在用的是 ' + info.current
    + '。更新只替换程序本身，你的词库、方案和映射表文件都会保留，更新完成后自动重启。';
  $('updNotes').textContent = info.notes || DEFAULT_NOTES;
  $('updMsg').textContent = '';
  $('updProgress').hidden = true;
  setUpdateButtons(true);
  $('updNow').textContent = '立即更新';
  $('updateModal').hidden = false;
}

function setUpdateButtons(enabled) {
  $('updNow').disabled = !enabled;
  $('updLater').disabled = !enabled;
  $('updSkip').disabled = !enabled;
}

// Refused while an installation runs.
function closeUpdatePrompt() {
  if ($('updNow').disabled) return false;
  $('updateModal').hidden = true;
  return true;
}

$('updClose').addEventListener('click', closeUpdatePrompt);
$('updateModal').addEventListener('click', (e) => {
  if (e.target === e.currentTarget) closeUpdatePrompt();
});
$('updLater').addEventListener('click', () => {
  if (closeUpdatePrompt()) toast('下次启动时再提醒；也可以随时点右上角「有新版本」');
});
$('updSkip').addEventListener('click', () => {
  const version = upd.info?.version ?? '';
  if (!closeUpdatePrompt()) return;
  storageSet(SKIP_KEY, version);
  toast('这个版本不再提醒；需要时点右上角「有新版本」更新');
});

$('updNow').addEventListener('click', async () => {
  setUpdateButtons(false);
  $('updProgress').hidden = false;
  setProgress($('updProgress'), 0);
  $('updMsg').textContent = DOWNLOADING;
  try {
    if (!upd.info) {
      await checkUpdate(false, false);
      if (!upd.info) throw new Error('没有检查到新版本，请检查网络后重试');
    }
    await call('install_update');
  } catch (e) {
    showUpdate(null);
    $('updMsg').textContent = errText(e);
    $('updProgress').hidden = true;
    setUpdateButtons(true);
    $('updNow').textContent = '重试';
  }
});

$('installUpdateBtn').addEventListener('click', async () => {
  $('installUpdateBtn').disabled = true;
  $('checkUpdateBtn').disabled = true;
  $('updateProgress').hidden = false;
  setProgress($('updateProgress'), 0);
  $('updateMsg').textContent = DOWNLOADING;
  try {
    await call('install_update');
  } catch (e) {
    showUpdate(null);
    $('updateMsg').textContent = errText(e);
    $('installUpdateBtn').disabled = false;
    $('checkUpdateBtn').disabled = false;
    $('updateProgress').hidden = true;
  }
});

function setProgress(bar, percent) {
  bar.querySelector('.bar').style.width = percent.toFixed(1) + '%';
}

function onUpdateProgress(e) {
  const [done, total] = Array.isArray(e?.payload) ? e.payload : [];
  if (!Number.isFinite(done) || !Number.isFinite(total) || total === 0) return;
  const percent = Math.min(100, (done / total) * 100);
  const text = '正在下载 ' + fmtMiB(done) + ' / ' + fmtMiB(total) + ' MB…';
  setProgress($('updProgress'), percent);
  setProgress($('updateProgress'), percent);
  $('updMsg').textContent = text;
  $('updateMsg').textContent = text;
}

// ================================================================================== 11. Start
// In the order the page sets things up; no step waits for another.

// 1. Reports check later; error hooks (installed above, before anything else can fail); tabs.
setTimeout(checkMyReports, 8000);
showKeyNames();
for (const tab of document.querySelectorAll('.tab')) {
  tab.addEventListener('click', () => switchTab(tab.dataset.view));
}

// 2. Input methods, dictation and system services do not always raise input events.
setInterval(() => {
  if (srcChanged()) runDetect();
  if (replyChanged()) runRestore();
}, 500);

// 3. The empty batch table.
renderBatch();

// 4. Settings view and industry bar; the copy button's text by style.
renderSettings();
call('get_settings').then((st) => updateStyleHint(st?.style), () => {});

// 5. Automatic update check later.
setTimeout(autoCheckUpdate, 4000);

// 6. Background events, the pending file, the status.
listen('model-status', () => {
  refreshStatus();
  runDetect();
});
listen('clipboard-action', (e) => {
  const message = e?.payload?.message;
  if (message) toast(message);
  refreshStatus();
});
listen('open-file', openPending);
listen('drag-enter', onDragEnter);
listen('drag-leave', onDragLeave);
listen('drag-drop', onDrop);
listen('update-progress', onUpdateProgress);
openPending();
refreshStatus();
setInterval(refreshStatus, 3000);
