// Test harness for the page: headless Chromium (the system's own, no browser download) loads
// varlo-desktop/src under the page's content security policy, with a fake host bridge.
//
//   import { pageTest, deferred, reject } from './harness.mjs';
//
//   pageTest('a start with a model error shows the red pill', {
//     answers: { status: { ...STATUS, model_error: 'X' } },
//   }, async (app) => {
//     await app.tick(0);
//     assert.equal(await app.text('#modelPill'), '模型加载失败，仅用规则识别');
//   });
//
// Opening a page costs a second or more: checks that need no fresh page can share one as subtests,
// pageTest('…', async (app, t) => { await t.test('…', async () => { … }); … }).
//
// The fake bridge (window.varloHost):
//   - records every invoke in order (app.calls(), app.calls('open_path'));
//   - answers from `answers` (per test, per command): a JSON value, a function (args, app) that
//     returns a value or a promise, `reject('message')` to reject with that string, or a
//     `deferred()` whose promise the test settles later (d.resolve(v) / d.reject('message'));
//     commands without an answer get the fresh-start answer of fixtures.mjs, else null;
//   - refuses commands and argument keys that the native side does not know (the test fails);
//   - pushes events: app.emit('open-file', null);
//   - records the shell's clipboard writes (app.writes); writeTextError makes them fail, and the
//     page's own clipboard writes are recorded in app.fallbackWrites.
// page.clock drives every timer: the clock stands still until app.tick(ms) moves it on (firing
// every timer due) and waits until the page is idle; app.settle() only waits. An error thrown by
// a timer's callback surfaces in tick and is recorded as a fault.
//
// A test fails on a content-security-policy violation, an uncaught page error, a console error,
// a request outside the page's files, or a "log_client_error" call that the test did not take
// with app.takeClientErrors().

import { after } from 'node:test';
import { test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { COMMAND_ARGS, defaultAnswers } from './fixtures.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const SRC = path.resolve(HERE, '../../src');
export const ORIGIN = 'https://page.varlo.test';
export const CSP = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
export const ARTEFACTS = process.env.VARLO_PAGE_ARTEFACTS
  ?? path.resolve(HERE, '../../../build/page-artefacts');
const CHROMIUM = process.env.VARLO_CHROMIUM ?? '/usr/bin/chromium';
// The window's initial size.
export const VIEWPORT = { width: 1180, height: 760 };
// A fixed start time, so dates the page shows do not depend on the day the tests run.
export const START_TIME = new Date('2026-03-02T09:00:00+08:00');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};

const REJECT = Symbol('reject');

// An answer that rejects the command with a user-facing message, as the native side does.
export function reject(message) {
  return { [REJECT]: String(message) };
}

// A promise the test settles later: d.resolve(value) or d.reject('message').
export function deferred() {
  let resolve;
  let rejectWith;
  const promise = new Promise((res, rej) => { resolve = res; rejectWith = rej; });
  return { promise, resolve, reject: (message) => rejectWith(String(message)) };
}

let browserPromise = null;

function browser() {
  browserPromise ??= chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--lang=zh-CN',
    ],
  });
  return browserPromise;
}

after(async () => {
  if (browserPromise) await (await browserPromise).close();
});

// Runs in the page before any of its scripts.
function installFakeHost({ storage }) {
  const listeners = new Map();
  let seq = 0;
  window.__varloLocalCalls = [];
  const delivered = new Set();
  window.__varloTest = {
    delivered,
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler({ event, payload });
      return (listeners.get(event) ?? []).length;
    },
  };
  const answer = (id) => (r) => {
    delivered.add(id);
    if (r.ok) return r.value;
    throw r.error;
  };
  window.varloHost = {
    invoke(cmd, args) {
      // Answered inside the page (see `init`): for data too large to travel to the test and back.
      const local = window.__varloLocal?.[cmd];
      if (local) {
        window.__varloLocalCalls.push(cmd);
        return new Promise((resolve) => { resolve(local(args)); });
      }
      const id = ++seq;
      return window.__varloInvoke(id, cmd, args === undefined ? null : JSON.parse(JSON.stringify(args)))
        .then(answer(id));
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
      return Promise.resolve(() => {
        listeners.set(event, listeners.get(event).filter((h) => h !== handler));
      });
    },
    writeText(text) {
      const id = ++seq;
      return window.__varloWriteText(id, String(text)).then(answer(id));
    },
  };
  if (navigator.clipboard) {
    navigator.clipboard.writeText = (text) => {
      window.__varloFallbackWrite(String(text));
      return Promise.resolve();
    };
  }
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__varloFault(`content security policy: ${e.violatedDirective} blocked ${e.blockedURI || 'inline'}`
      + ` (${e.sourceFile}:${e.lineNumber})`);
  });
  // A command's message that no view caught is expected (the page neither shows nor reports it).
  window.addEventListener('unhandledrejection', (e) => {
    if (typeof e.reason === 'string') e.preventDefault();
  });
  if (storage && !sessionStorage.getItem('__varloSeeded')) {
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    sessionStorage.setItem('__varloSeeded', '1');
  }
}

class App {
  constructor(page, options) {
    this.page = page;
    this.answers = { ...defaultAnswers(), ...(options.answers ?? {}) };
    this.writeTextError = options.writeTextError ?? null;
    this.log = [];             // {id, cmd, args, settled}
    this.writes = [];
    this.fallbackWrites = [];
    this.faults = [];
    this.clientErrors = [];
  }

  // Every recorded command call, or those of one command: [{cmd, args}].
  calls(cmd) {
    return this.log.filter((c) => c.cmd !== null && (cmd === undefined || c.cmd === cmd))
      .map(({ cmd: c, args }) => ({ cmd: c, args }));
  }

  commands() {
    return this.log.filter((c) => c.cmd !== null).map((c) => c.cmd);
  }

  // Sets or replaces the answer of a command from now on.
  answer(cmd, value) {
    this.answers[cmd] = value;
  }

  // The messages sent with "log_client_error" so far; taking them means the test expected them.
  takeClientErrors() {
    const taken = this.clientErrors;
    this.clientErrors = [];
    return taken;
  }

  async onInvoke(id, cmd, args) {
    const entry = { id, cmd, args, settled: false };
    this.log.push(entry);
    try {
      if (!Object.hasOwn(COMMAND_ARGS, cmd)) {
        this.faults.push(`the page called an unknown command "${cmd}"`);
        return { ok: false, error: `unknown command ${cmd}` };
      }
      const keys = args !== null && typeof args === 'object' && !Array.isArray(args) ? Object.keys(args).sort() : null;
      const want = [...COMMAND_ARGS[cmd]].sort();
      if (!keys || keys.join() !== want.join()) {
        this.faults.push(`"${cmd}" called with ${JSON.stringify(args)}; its argument keys are [${want}]`);
      }
      if (cmd === 'log_client_error') this.clientErrors.push(args?.message);
      let value = Object.hasOwn(this.answers, cmd) ? this.answers[cmd] : null;
      if (typeof value === 'function') value = value(args, this);
      if (value && typeof value.then === 'function') value = await value;
      else if (value && typeof value === 'object' && typeof value.promise?.then === 'function') value = await value.promise;
      if (value && typeof value === 'object' && REJECT in value) return { ok: false, error: value[REJECT] };
      return { ok: true, value: value === undefined ? null : JSON.parse(JSON.stringify(value)) };
    } catch (e) {
      return { ok: false, error: typeof e === 'string' ? e : String(e?.message ?? e) };
    } finally {
      entry.settled = true;
    }
  }

  async onWriteText(id, text) {
    const entry = { id, cmd: null, settled: true };
    this.log.push(entry);
    this.writes.push(text);
    if (this.writeTextError) return { ok: false, error: this.writeTextError };
    return { ok: true, value: null };
  }

  // Waits until every answer the fake host has given has reached the page and the page has
  // stopped calling. Time does not move.
  async settle() {
    const deadline = Date.now() + 5000;
    for (;;) {
      const before = this.log.length;
      const delivered = new Set(await this.page.evaluate(() => [...window.__varloTest.delivered]));
      const waiting = this.log.filter((c) => c.settled && !delivered.has(c.id));
      if (waiting.length === 0 && this.log.length === before) {
        // One more round trip lets the page's promise chains run to their end.
        await this.page.evaluate(() => new Promise((r) => { const ch = new MessageChannel(); ch.port1.onmessage = r; ch.port2.postMessage(0); }));
        if (this.log.length === before && this.log.filter((c) => c.settled && !delivered.has(c.id)).length === 0) return;
      }
      if (Date.now() > deadline) throw new Error(`page did not settle; waiting for ${waiting.map((c) => c.cmd)}`);
      await new Promise((r) => setTimeout(r, 5));
    }
  }

  // Moves the page's clock on by ms (firing every timer due) and waits until the page is idle.
  async tick(ms) {
    await this.settle();
    try {
      await this.page.clock.runFor(ms);
    } catch (e) {
      // Under the fake clock an error thrown by a timer's callback surfaces here, not as a page
      // error (and not in the page's own error hooks).
      this.faults.push(`page error in a timer: ${String(e.message).replace(/^clock\.runFor: /, '').split('\n')[0]}`);
    }
    await this.settle();
  }

  // Pushes a host event to the page's listeners; returns how many listened.
  async emit(event, payload = null) {
    const n = await this.page.evaluate(([e, p]) => window.__varloTest.emit(e, p), [event, payload]);
    await this.settle();
    return n;
  }

  async click(selector) {
    await this.page.click(selector);
    await this.settle();
  }

  // Types into a text box as a user would (one input event) and waits until the page is idle.
  async fill(selector, text) {
    await this.page.fill(selector, text);
    await this.settle();
  }

  async text(selector) {
    return this.page.locator(selector).first().evaluate((n) => n.textContent);
  }

  async visible(selector) {
    return this.page.locator(selector).first().isVisible();
  }

  async screenshot(name) {
    await fs.mkdir(ARTEFACTS, { recursive: true });
    const file = path.join(ARTEFACTS, name + '.png');
    await this.page.screenshot({ path: file });
    return file;
  }
}

async function serve(route, app) {
  const url = new URL(route.request().url());
  const name = url.pathname === '/' ? '/index.html' : url.pathname;
  const file = path.join(SRC, path.normalize(name));
  if (url.origin !== ORIGIN || !file.startsWith(SRC + path.sep)) {
    app.faults.push(`request outside the page's files: ${url.href}`);
    return route.abort();
  }
  let body;
  try {
    body = await fs.readFile(file);
  } catch {
    return route.fulfill({ status: 404, body: 'not found' });
  }
  return route.fulfill({
    status: 200,
    headers: {
      'content-type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream',
      'content-security-policy': CSP,
    },
    body,
  });
}

// Opens the page in a fresh browser context with a fake host.
// options: answers, storage (local storage to start with), viewport, writeTextError,
// allowConsoleErrors, init (a function run in the page before its scripts, with initArg; it may
// set window.__varloLocal[command] to answer commands inside the page: such calls are counted in
// window.__varloLocalCalls and are not recorded or waited for by the harness).
export async function openApp(options = {}) {
  const context = await (await browser()).newContext({
    viewport: options.viewport ?? VIEWPORT,
    locale: 'zh-CN',
    deviceScaleFactor: 1,
  });
  const page = await context.newPage();
  const app = new App(page, options);
  app.context = context;
  page.on('pageerror', (e) => app.faults.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error' && !options.allowConsoleErrors) app.faults.push(`console error: ${m.text()}`);
  });
  await page.route('**/*', (route) => serve(route, app));
  await page.exposeFunction('__varloInvoke', (id, cmd, args) => app.onInvoke(id, cmd, args));
  await page.exposeFunction('__varloWriteText', (id, text) => app.onWriteText(id, text));
  await page.exposeFunction('__varloFallbackWrite', (text) => { app.fallbackWrites.push(text); });
  await page.exposeFunction('__varloFault', (message) => { app.faults.push(message); });
  await page.addInitScript(installFakeHost, { storage: options.storage ?? null });
  if (options.init) await page.addInitScript(options.init, options.initArg ?? null);
  // Installed clocks run on by themselves; paused, only the test moves time. The minute between
  // the two leaves room for a slow machine: pausing at a time already passed is an error.
  await page.clock.install({ time: START_TIME.getTime() - 60000 });
  await page.clock.pauseAt(START_TIME);
  await page.goto(ORIGIN + '/index.html');
  await app.settle();
  return app;
}

// Checks what every test must hold, after the test's own assertions.
export function assertClean(app) {
  const problems = [...app.faults];
  if (app.clientErrors.length) {
    problems.push(`unexpected log_client_error: ${JSON.stringify(app.clientErrors)}`);
  }
  if (problems.length) throw new Error('page faults:\n  ' + problems.join('\n  '));
}

// A node:test test with a freshly opened page; fails on page faults (see top of file).
export function pageTest(name, options, fn) {
  if (typeof options === 'function') {
    fn = options;
    options = {};
  }
  return test(name, { timeout: options.timeout ?? 60000 }, async (t) => {
    const app = await openApp(options);
    try {
      try {
        await fn(app, t);
        await app.settle();
      } catch (e) {
        // Page faults usually explain a failed assertion: show them with it.
        if (app.faults.length) e.message += '\npage faults:\n  ' + app.faults.join('\n  ');
        throw e;
      }
      assertClean(app);
    } finally {
      await app.context.close();
    }
  });
}
