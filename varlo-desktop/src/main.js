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
  node.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => node.classList.remove('show'), ms);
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
const frame = { version: '', modelError: null, statusSeen: false };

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
    const [maskKey = '⌥⌘Z', restoreKey = '⌥⌘R'] = Array.isArray(s.shortcuts) ? s.shortcuts : [];
    $('shortcutHint').textContent = `${maskKey} 剪贴板一键脱敏 · ${restoreKey} 一键还原`;
    $('src').placeholder = $('src').placeholder.replace('⌥⌘Z', maskKey);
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
// Entry points used by the frame and other views: state, runDetect, openFile, showFile,
// srcChanged (the 500 ms watcher).

const state = {
  text: '', fullText: '', chars: [], detected: [], manual: [], kept: new Set(),
  unsureOn: new Set(), customs: new Map(), strict: false, preview: null, mode: 'highlight',
  file: null, pageBoxes: [], srcView: 'text', undo: [], redo: [], histText: '',
};

function srcChanged() {
  return $('src').value !== state.fullText;
}

function runDetect() {
  // Detection and drawing of the result come with the masking view.
}

async function openFile(path) {
  const info = path ? await callShowingError('open_path', { path }) : await callShowingError('open_file');
  if (!info) return;
  showFile(info);
  if (info.ocr) toast('文字识别完成，请在左侧核对识别结果', 3000);
}

function showFile(info) {
  state.file = info;
}

// ================================================================================ 5. Page views

// ============================================================================== 6. Review list

// ================================================================================ 7. Batch view
// Entry points: renderBatch (start), batchAdd (drops).

const batch = { files: [], results: [], running: false, outDir: '', lastOut: '', order: [] };

function renderBatch() {
  $('batchEmpty').hidden = batch.files.length > 0;
  $('batchWrap').hidden = batch.files.length === 0;
}

function batchAdd(files) {
  // Adding entries comes with the batch view.
  void files;
}

// ============================================================================ 8. Restore views
// Entry points: restoreState, replyChanged (the 500 ms watcher), runRestore, restoreFile (drops),
// renderMapping (tab switch).

const restoreState = { map: new Map(), off: new Set(), text: '' };

function replyChanged() {
  return $('reply').value !== restoreState.text;
}

function runRestore() {
  // Restoring the pasted reply comes with the restore view.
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

// =========================================================================== 9. Settings view
// Entry points: SET, renderSettings (start, tab switch), loadDict (tab switch), updateStyleHint.

const SET = { schemes: null, auto: [], st: null };

function renderSettings() {
  // Schemes, scope, rules and the industry bar come with the settings view.
}

async function loadDict() {
  const text = await callShowingError('get_dict');
  if (text !== null) $('dict').value = text;
  renderSettings();
}

function updateStyleHint(style) {
  $('copyBtn').textContent = style && style !== 'Placeholder' ? '复制脱敏文本（不可还原）' : '复制脱敏文本';
}

// ================================================================================ 10. Dialogs
// Entry points: openErr (model pill), openAbout (header pills), checkMyReports and
// autoCheckUpdate (scheduled at start).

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

function openErr(mode, text) {
  const t = ERR_TEXTS[mode] ?? ERR_TEXTS.error;
  $('errTitle').textContent = t.title;
  $('errDesc').textContent = t.desc;
  $('errNote').textContent = t.note;
  $('errSend').textContent = t.send;
  $('errText').textContent = text ?? '';
  $('errText').hidden = mode !== 'error';
  $('fbBox').hidden = mode !== 'feedback';
  $('errCopy').hidden = mode === 'feedback';
  $('errSend').disabled = false;
  $('errSend').hidden = false;
  $('errReveal').hidden = false;
  $('aboutModal').hidden = true;
  $('errModal').hidden = false;
  if (mode === 'feedback') $('fbText').focus();
}

$('errClose').addEventListener('click', () => { $('errModal').hidden = true; });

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

function checkMyReports() {
  // Asking for the status of the user's reports comes with the dialogs.
}

function autoCheckUpdate() {
  // The automatic update check comes with the dialogs.
}

// ================================================================================== 11. Start
// In the order the page sets things up; no step waits for another.

// 1. Reports check later; error hooks (installed above, before anything else can fail); tabs.
setTimeout(checkMyReports, 8000);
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
openPending();
refreshStatus();
setInterval(refreshStatus, 3000);
