// A stand-in for the native text commands the masking view calls: detection answers built from
// words, and previews numbered the way the mapping table numbers placeholders (one number per
// kind and covered text, counted per kind in order of first appearance).

const LABEL = {
  Person: '人名', Org: '机构', Phone: '手机号', Address: '地址', Custom: '自定义', Money: '金额', Date: '日期',
  Position: '职务', Age: '年龄', Ethnicity: '民族', Health: '健康信息', QQ: 'QQ', WeChat: '微信号', Account: '账号',
  Project: '项目', Product: '产品', Postcode: '邮编', Region: '地区',
};

// The finding of the n-th (from 0) occurrence of `word` in `text`, offsets in code points.
export function span(text, word, kind, source = 'Rule', nth = 0) {
  const chars = Array.from(text);
  const needle = Array.from(word);
  let seen = 0;
  for (let i = 0; i + needle.length <= chars.length; i++) {
    if (needle.every((c, j) => chars[i + j] === c)) {
      if (seen++ === nth) return { start: i, end: i + needle.length, kind, source };
    }
  }
  throw new Error(`"${word}" #${nth} not in "${text}"`);
}

// A detect answer: SpanOut records with the label and text the native side adds.
export function detected(text, ...spans) {
  const chars = Array.from(text);
  return spans.map((s) => ({ ...s, label: LABEL[s.kind] ?? s.kind, text: chars.slice(s.start, s.end).join('') }));
}

// The "preview" answer for {text, spans}.
export function preview(args) {
  return previewWith(new Map())(args);
}

// The same with replacements the user set: `customs` maps kind + '\u0000' + original to one.
export const previewWith = (customs) => ({ text, spans }) => {
  const chars = Array.from(text);
  const numbers = new Map();
  const counters = new Map();
  const segments = [];
  let cursor = 0;
  for (const s of [...spans].sort((a, b) => a.start - b.start)) {
    if (s.start < cursor || s.end > chars.length) continue;
    if (s.start > cursor) segments.push({ text: chars.slice(cursor, s.start).join(''), placeholder: null, kind: null });
    const original = chars.slice(s.start, s.end).join('');
    const key = s.kind + '\u0000' + original;
    if (!numbers.has(key)) {
      const n = (counters.get(s.kind) ?? 0) + 1;
      counters.set(s.kind, n);
      numbers.set(key, `[${LABEL[s.kind] ?? s.kind}${n}]`);
    }
    segments.push({ text: original, placeholder: customs.get(key) ?? numbers.get(key), kind: s.kind });
    cursor = s.end;
  }
  if (cursor < chars.length) segments.push({ text: chars.slice(cursor).join(''), placeholder: null, kind: null });
  return { segments, masked: segments.map((g) => g.placeholder ?? g.text).join('') };
};

// Types a text into the source box and lets the debounced detection run.
export async function typeText(app, text) {
  await app.fill('#src', text);
  await app.tick(220);
}

// The finding elements of the highlight view: text, classes, key, title.
export function findings(app) {
  return app.page.$$eval('#out .ent', (nodes) => nodes.map((n) => ({
    text: n.firstChild.textContent, ph: n.querySelector('.ph').textContent, cls: n.className,
    key: n.dataset.key, manual: n.dataset.manual, title: n.title,
  })));
}

// Selects code points [start, end) of the source box (the box counts UTF-16 units).
export function selectInSource(app, start, end) {
  return app.page.evaluate(([s, e]) => {
    const src = document.getElementById('src');
    src.focus();
    src.setSelectionRange(cpToUnit(src.value, s), cpToUnit(src.value, e));
  }, [start, end]);
}
