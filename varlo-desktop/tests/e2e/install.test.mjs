// The application as `cmake --install` lays it out under a home's ~/.local, started through the
// link <prefix>/bin/varlo-desktop: it finds its models and PDF layer inside its application folder,
// and once started it removes the folder an update left behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { BUILD, Session, freshHome, run, until } from './harness.mjs';

let home;
before(async () => { home = await freshHome(); });
after(async () => { await home.remove(); });

test('started through <prefix>/bin/varlo-desktop it shows the models ready', async () => {
  const prefix = path.join(home.dir, '.local');
  await run('cmake', ['--install', BUILD, '--prefix', prefix]);
  const link = path.join(prefix, 'bin/varlo-desktop');
  assert.equal(await fs.readlink(link), '../lib/varlo-desktop/bin/varlo-desktop');
  const { stdout: version } = await run(link, ['--version']);
  assert.match(version, /^\d+\.\d+\.\d+\n$/);
  // What an update leaves beside the folder until the new version has started.
  const previous = path.join(prefix, 'lib/varlo-desktop.previous');
  await fs.cp(path.join(prefix, 'lib/varlo-desktop/.varlo-app-folder'), path.join(previous, '.varlo-app-folder'));

  // The development model folders are out of reach: only the installed resources can serve.
  const none = path.join(home.dir, 'no-models');
  const s = await Session.start({ binary: link, env: { ...home.env, VARLO_NER_MODELS: none, VARLO_OCR_MODELS: none } });
  try {
    const pill = await until(async () => {
      const p = await s.exec(`() => ({ text: document.querySelector('#modelPill .pill-text').textContent,
        cls: document.getElementById('modelPill').className })`);
      return p.text === '本地模型已就绪' ? p : null;
    }, 'the model pill to turn ready', 60000);
    assert.match(pill.cls, /\bready\b/);
    assert.doesNotMatch(pill.cls, /\berror\b/);
    const status = await s.invoke('status');
    assert.equal(status.ok?.model_error, null);
    const log = await fs.readFile(path.join(home.env.XDG_STATE_HOME, 'app.varlo.desensitize/varlo.log'), 'utf8');
    assert.match(log, /PDF 组件已加载/);
    await until(async () => !(await fs.stat(previous).catch(() => null)), 'the previous version to be removed', 5000);
  } catch (e) {
    e.message += `\n--- driver and application output ---\n${s.output()}`;
    throw e;
  } finally {
    await s.stop();
  }
});
