// End-to-end harness for the real window: a small W3C WebDriver client for WebKitWebDriver, the
// application started by it (or directly), a fresh home per start, and helpers for X11 tools.
//
// Run inside `xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node --test
// --test-concurrency=1` (one window at a time: the global shortcuts and the window count; scripts/test
// does). VARLO_DESKTOP names the executable (default: build/varlo-desktop/shell/varlo-desktop),
// VARLO_E2E_ARTEFACTS the folder for screenshots (default: build/e2e-artefacts).
//
// The driver runs in its own process group and the whole group is ended with the session: killing
// the driver alone would leave the application it started running.

import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(HERE, '../../..');
export const DESKTOP = process.env.VARLO_DESKTOP
  ?? path.join(ROOT, 'build/varlo-desktop/shell/varlo-desktop');
export const BUILD = path.dirname(path.dirname(path.dirname(DESKTOP)));
export const ARTEFACTS = process.env.VARLO_E2E_ARTEFACTS ?? path.join(BUILD, 'e2e-artefacts');
export const TITLE = '澜栖文鉴';

export const run = promisify(execFile);
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `probe` until it answers something truthy; fails with `what` after `ms`.
export async function until(probe, what, ms = 15000) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(100);
  }
}

// A fresh home: data, state and cache folders of their own, removed by the caller's `after`.
export async function freshHome() {
  const home = await fs.mkdtemp(path.join(os.tmpdir(), 'varlo-e2e-'));
  return {
    dir: home,
    env: {
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_STATE_HOME: path.join(home, 'state'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
    },
    remove: () => fs.rm(home, { recursive: true, force: true }),
  };
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

// Ends a process group started with `detached: true`.
function endGroup(child) {
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    // already gone
  }
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const t = setTimeout(() => {
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
      resolve();
    }, 3000);
    child.once('exit', () => { clearTimeout(t); resolve(); });
  });
}

// A started process whose output is collected (`out()`), ended with its group by `stop()`.
export function startProcess(argv, env = {}) {
  const child = spawn(argv[0], argv.slice(1), {
    env: { ...process.env, ...env },
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let text = '';
  child.stdout.on('data', (d) => { text += d; });
  child.stderr.on('data', (d) => { text += d; });
  return { child, out: () => text, stop: () => endGroup(child) };
}

// One WebDriver session on the application: `args` are the executable's switches after
// --automation (and before any "--" FILE), `env` its environment additions, `binary` the program
// started (default: DESKTOP).
export class Session {
  static async start({ args = [], env = {}, binary = DESKTOP } = {}) {
    const port = await freePort();
    const driver = startProcess(['WebKitWebDriver', `--port=${port}`], env);
    const base = `http://127.0.0.1:${port}`;
    const s = new Session(driver, base);
    try {
      await until(async () => (await fetch(`${base}/status`)).ok, 'WebKitWebDriver to listen', 10000);
      const created = await s.request('POST', '/session', {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
          },
        },
      });
      s.id = created.sessionId;
      await s.waitForPage();
      return s;
    } catch (e) {
      await driver.stop();
      throw new Error(`${e.message}\n--- driver and application output ---\n${driver.out()}`);
    }
  }

  constructor(driver, base) {
    this.driver = driver;
    this.base = base;
    this.id = null;
  }

  output() {
    return this.driver.out();
  }

  async request(method, route, body) {
    const res = await fetch(this.base + route, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${route}: ${JSON.stringify(json.value ?? json)}`);
    return json.value;
  }

  cmd(method, route, body) {
    return this.request(method, `/session/${this.id}${route}`, body);
  }

  // Runs `fn` (its source) in the page with `args`; answers its value.
  exec(fn, ...args) {
    return this.cmd('POST', '/execute/sync', { script: `return (${fn}).apply(null, arguments);`, args });
  }

  // Runs an async `fn` in the page and answers what its promise settles to: {ok} or {err} with
  // the rejection reason as it is (its type included).
  execAsync(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
        .then((ok) => done({ ok: ok === undefined ? null : ok }),
              (err) => done({ err, type: typeof err }));`;
    return this.cmd('POST', '/execute/async', { script, args });
  }

  invoke(cmd, args) {
    return this.execAsync('(c, a) => window.varloHost.invoke(c, a)', cmd, args ?? null);
  }

  // WebDriver element commands: the page is used the way a user would (real clicks and typing).
  async find(css) {
    const el = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return Object.values(el)[0];
  }

  async click(css) {
    await this.cmd('POST', `/element/${await this.find(css)}/click`, {});
  }

  async type(css, text) {
    await this.cmd('POST', `/element/${await this.find(css)}/value`, { text });
  }

  // Waits until `fn` (page source) answers something truthy in the page; answers it.
  waitFor(fn, what, ms = 15000) {
    return until(() => this.exec(fn), what, ms);
  }

  async waitForPage() {
    await this.cmd('POST', '/timeouts', { script: 30000 });
    await until(async () => (await this.exec(`() => document.readyState === 'complete'
      && typeof window.varloHost === 'object' && !!document.getElementById('modelPill')`)),
    'the page to load', 20000);
  }

  async stop() {
    if (this.id) {
      try {
        await this.request('DELETE', `/session/${this.id}`);
      } catch {
        // the group is ended below either way
      }
      this.id = null;
    }
    // Let the application end on its own (local storage is written on the way out).
    await sleep(300);
    await this.driver.stop();
  }
}

// The X11 id of the application's window (by its title); waits until it is mapped.
export async function windowId() {
  const { stdout } = await run('xdotool', ['search', '--sync', '--onlyvisible', '--name', `^${TITLE}$`]);
  return stdout.trim().split('\n')[0];
}

// The whole screen, or only `rect` ({x, y, width, height}, a window's place) of it.
export async function screenshot(name, rect) {
  await fs.mkdir(ARTEFACTS, { recursive: true });
  const file = path.join(ARTEFACTS, name);
  const crop = rect ? ['-crop', `${rect.width}x${rect.height}+${rect.x}+${rect.y}`, '+repage'] : [];
  await run('import', ['-window', 'root', ...crop, file]);
  return file;
}
