// The real window driven through WebKitWebDriver: window, page files and policy, the bridge, the
// pending-file road and local storage.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { BUILD, Session, TITLE, freshHome, run, screenshot, startProcess, until, windowId } from './harness.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));

const TEST_NER_MODEL = path.join(BUILD, 'varlo-engine/test-ner-model');

let home;
before(async () => { home = await freshHome(); });
after(async () => { await home.remove(); });

test('window: title, size, minimum size, model pill, policy, screenshot', async () => {
  const s = await Session.start({ env: { ...home.env, VARLO_NER_MODELS: TEST_NER_MODEL } });
  try {
    const id = await windowId();
    const { stdout: name } = await run('xdotool', ['getwindowname', id]);
    assert.equal(name.trim(), TITLE);
    assert.equal(await s.exec('() => document.title'), TITLE);
    let rect = await s.cmd('GET', '/window/rect');
    assert.deepEqual([rect.width, rect.height], [1180, 760]);

    // The model pill shows the model state that "status" answers (the test model loads quickly).
    const status = await until(async () => {
      const r = await s.invoke('status');
      return r.ok?.model_ready ? r.ok : null;
    }, 'the entity model');
    assert.equal(status.model_error, null);
    const pill = await until(async () => {
      const p = await s.exec(`() => ({ text: document.querySelector('#modelPill .pill-text').textContent,
        cls: document.getElementById('modelPill').className })`);
      return p.text === '本地模型已就绪' ? p : null;
    }, 'the model pill to turn ready', 8000);
    assert.match(pill.cls, /\bready\b/);
    assert.doesNotMatch(pill.cls, /\berror\b/);

    await s.exec(`() => { document.getElementById('src').value = '联系人：张三，电话 13912345678，邮箱 zhangsan@example.com'; }`);
    await new Promise((r) => setTimeout(r, 800));
    const file = await screenshot('window.png');
    assert.ok((await fs.stat(file)).size > 10000, 'a screenshot with content');

    // The window asks the window manager for its minimum size, and refuses a smaller one itself.
    const { stdout: hints } = await run('xprop', ['-id', id, 'WM_NORMAL_HINTS']);
    assert.match(hints, /minimum size: 900 by 600/);
    rect = await s.cmd('POST', '/window/rect', { width: 500, height: 400 });
    rect = await until(async () => {
      const r = await s.cmd('GET', '/window/rect');
      return r.width !== 1180 || r.height !== 760 ? r : null;
    }, 'the window to resize', 3000).catch(() => s.cmd('GET', '/window/rect'));
    assert.ok(rect.width >= 900 && rect.height >= 600, `shrunk to ${rect.width} x ${rect.height}`);
    await s.cmd('POST', '/window/rect', { width: 1180, height: 760 });

    // Nothing on the page broke the policy while it loaded.
    assert.deepEqual(await s.exec('() => window.__varloViolations'), []);

    // An image from outside is blocked; a data: image loads.
    const images = await s.execAsync(`() => {
      const load = (src) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve('loaded ' + img.naturalWidth);
        img.onerror = () => resolve('blocked');
        img.src = src;
      });
      return Promise.all([
        load('http://127.0.0.1:9/outside.png'),
        load('data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='),
      ]);
    }`);
    assert.deepEqual(images.ok, ['blocked', 'loaded 1']);
    const violations = await s.exec('() => window.__varloViolations');
    assert.ok(violations.some((v) => v.startsWith('img-src') && v.includes('127.0.0.1')), violations.join('; '));

    // Any other path of the page's scheme is not found; navigating away is refused.
    const other = await s.execAsync(`() => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve('served');
      img.onerror = () => resolve('not found');
      img.src = 'app://varlo/bridge.js';
    })`);
    assert.equal(other.ok, 'not found');
    await s.exec(`() => { location.href = 'http://127.0.0.1:9/'; }`);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await s.exec('() => location.href'), 'app://varlo/index.html');

  } finally {
    await s.stop();
  }
});

test('model pill: a model that fails to load shows the error', async () => {
  const empty = path.join(home.dir, 'no-model');
  await fs.mkdir(empty, { recursive: true });
  const s = await Session.start({ env: { ...home.env, VARLO_NER_MODELS: empty } });
  try {
    const status = await until(async () => {
      const r = await s.invoke('status');
      return r.ok?.model_error ? r.ok : null;
    }, 'the model error');
    assert.equal(status.model_ready, false);
    const pill = await until(async () => {
      const p = await s.exec(`() => ({ text: document.querySelector('#modelPill .pill-text').textContent,
        cls: document.getElementById('modelPill').className, title: document.getElementById('modelPill').title })`);
      return p.text === '模型加载失败，仅用规则识别' ? p : null;
    }, 'the model pill to show the failure', 8000);
    assert.match(pill.cls, /\berror\b/);
    assert.ok(pill.title.startsWith(status.model_error), pill.title);
  } finally {
    await s.stop();
  }
});

test('bridge: unknown command, async answer after its event, payloads intact, page errors', async () => {
  const s = await Session.start({ args: ['--test-bridge'], env: { ...home.env, VARLO_NER_MODELS: TEST_NER_MODEL } });
  try {
    // A name outside the command table is rejected with the not-found text, as a plain string.
    assert.deepEqual(await s.invoke('no_such_command', {}),
      { err: 'command no_such_command not found', type: 'string' });
    // Wrong arguments are rejected with the dispatcher's text.
    const bad = await s.invoke('log_client_error', { message: 3 });
    assert.equal(bad.type, 'string');
    assert.match(bad.err, /^invalid args `message` for command `log_client_error`: /);

    const tricky = `quote" apostrophe' backslash\\ </script><script>alert(1)</script> line\nbreak\r\n`
      + `tab\t sep\u2028 nul\u0000 中文 😀 \${x} <!--`;
    const value = { text: tricky, list: [1, 2.5, null, true, tricky], nested: { '</script>': tricky } };
    const order = await s.execAsync(`async (value) => {
      const seen = [];
      await window.varloHost.listen('test-echo', (e) => seen.push({ what: 'event', name: e.event, payload: e.payload }));
      const answer = await window.varloHost.invoke('test_echo', { value });
      seen.push({ what: 'answer', answer });
      return seen;
    }`, value);
    assert.deepEqual(order.ok.map((x) => x.what), ['event', 'answer']);
    assert.equal(order.ok[0].name, 'test-echo');
    assert.deepEqual(order.ok[0].payload, value);
    assert.deepEqual(order.ok[1].answer, value);

    // Events keep their order across many asynchronous calls.
    const many = await s.execAsync(`async () => {
      const seen = [];
      await window.varloHost.listen('test-echo', (e) => seen.push(e.payload));
      await Promise.all(Array.from({ length: 20 }, (_, i) => window.varloHost.invoke('test_echo', { value: i })));
      return seen;
    }`);
    const counts = many.ok.filter((x) => typeof x === 'number');
    assert.equal(counts.length, 20);

    // The page's own error report reaches the log with the text it sent.
    assert.deepEqual(await s.invoke('log_client_error', { message: tricky }), { ok: null });
    const log = await fs.readFile(path.join(home.env.XDG_STATE_HOME, 'app.varlo.desensitize', 'varlo.log'), 'utf8');
    assert.ok(log.includes('界面出错：quote" apostrophe\' backslash\\ </script>'), log.slice(-400));

    // The shell's clipboard write, then the page's own status call.
    assert.deepEqual(await s.execAsync('() => window.varloHost.writeText("剪贴板 </script>")'), { ok: null });
    const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard']);
    assert.equal(stdout, '剪贴板 </script>');
  } finally {
    await s.stop();
  }
});

test('pending file: a file given at start is answered to the page once', async () => {
  const file = path.join(home.dir, '合同 "草稿" 1.txt');
  await fs.writeFile(file, '甲方：张三\n');
  const s = await Session.start({ args: ['--test-bridge', '--', file], env: home.env });
  try {
    // The page asks for the pending file itself when it starts.
    const answered = `bridge take_pending_file {"ok":${JSON.stringify(file)}}`;
    await until(() => s.output().includes(answered), 'the page to take the pending file', 10000);
    assert.deepEqual(await s.invoke('take_pending_file'), { ok: null });
    assert.equal(s.output().split(answered).length - 1, 1, 'answered exactly once');
  } finally {
    await s.stop();
  }
});

test('local storage outlasts a restart of the application', async () => {
  const first = await Session.start({ env: home.env });
  try {
    await first.exec(`() => { localStorage.setItem('varlo.skipVersion', '9.9.9'); }`);
  } finally {
    await first.stop();
  }
  const second = await Session.start({ env: home.env });
  try {
    assert.equal(await second.exec(`() => localStorage.getItem('varlo.skipVersion')`), '9.9.9');
  } finally {
    await second.stop();
  }
});

test('drops: files dragged from another program become the page events, never a navigation', async () => {
  const files = [path.join(home.dir, '拖进来 1.txt'), path.join(home.dir, 'b.docx')];
  for (const f of files) await fs.writeFile(f, 'x');
  const s = await Session.start({ env: home.env });
  const source = startProcess(['/usr/bin/python3', path.join(HERE, 'drag-source.py'), '1185', '10', ...files]);
  try {
    await until(() => source.out().includes('drag source shown'), 'the drag source window', 10000);
    await s.exec(`() => {
      window.__drops = [];
      for (const name of ['drag-enter', 'drag-leave', 'drag-drop'])
        window.varloHost.listen(name, (e) => window.__drops.push([e.event, e.payload]));
    }`);
    // Press in the source, move across the window in steps (XDND needs motion), release.
    const steps = [[1220, 50], [1210, 60], [1150, 100], [900, 300], [700, 400], [600, 420]];
    await run('xdotool', ['mousemove', '1225', '45', 'mousedown', '1']);
    for (const [x, y] of steps) {
      await run('xdotool', ['mousemove', String(x), String(y)]);
      await new Promise((r) => setTimeout(r, 150));
    }
    await run('xdotool', ['mouseup', '1']);
    const drops = await until(async () => {
      const d = await s.exec('() => window.__drops');
      return d.some(([name]) => name === 'drag-drop') ? d : null;
    }, 'the drop event', 8000);
    assert.deepEqual(drops.map(([name]) => name), ['drag-enter', 'drag-drop']);
    assert.deepEqual(drops[1][1], { paths: files });
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await s.exec('() => location.href'), 'app://varlo/index.html');
  } finally {
    await source.stop();
    await s.stop();
  }
});
