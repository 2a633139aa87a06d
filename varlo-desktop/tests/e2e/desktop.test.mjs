// The application as the desktop starts it, without WebDriver: one instance per application id
// (a second start hands its file over and ends), and the global mask shortcut (a text put on the
// clipboard by xclip, Ctrl+Alt+Z pressed with xdotool, the notification seen on the session bus,
// the masked text read back with xclip).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import fs from 'node:fs/promises';
import { BUILD, DESKTOP, freshHome, run, startProcess, until, windowId } from './harness.mjs';

const CLI = path.join(BUILD, 'tools/varlo-cli');

let home;
before(async () => { home = await freshHome(); });
after(async () => { await home.remove(); });

// Whether this build's command layer has the clipboard action: the headless driver presses the
// shortcut and must see a "clipboard-action" event.
async function hasClipboardAction() {
  const script = '{"meta":"clipboard","text":"电话13912345678"}\n{"meta":"shortcut","action":"mask"}\n';
  const child = spawn(CLI, ['--home', home.dir, '--models', 'none', '--script', '-'], { stdio: ['pipe', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.on('error', () => {});  // no driver built: no answer, the test is skipped
  child.stdin.on('error', () => {});
  child.stdin.end(script);
  await new Promise((resolve) => child.on('close', resolve).on('error', resolve));
  return out.includes('event clipboard-action ');
}

async function setClipboard(text) {
  // xclip keeps serving the selection from the background until someone else takes it.
  const child = spawn('xclip', ['-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'], detached: true });
  child.stdin.end(text);
  child.unref();
  await until(async () => (await run('xclip', ['-o', '-selection', 'clipboard'])).stdout === text, 'xclip to hold the text', 5000);
}

test('Ctrl+Alt+Z masks the clipboard text and shows a notification', async (t) => {
  if (!(await hasClipboardAction())) {
    t.skip('the clipboard action ("mask" on the shortcut) is not in this build yet (or varlo-cli is not built)');
    return;
  }
  const monitor = startProcess(['dbus-monitor', '--session', "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"]);
  const app = startProcess([DESKTOP, '--instance-id', 'app.varlo.e2e.shortcut'], home.env);
  try {
    await windowId();  // mapped only after the start-up step registered the shortcuts
    await until(() => monitor.out().includes('member=') || monitor.out().length > 0, 'dbus-monitor to listen', 5000)
      .catch(() => {});
    await setClipboard('请联系电话13912345678');
    await run('xdotool', ['key', '--clearmodifiers', 'ctrl+alt+z']);
    const masked = await until(async () => {
      const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard']);
      return stdout !== '请联系电话13912345678' ? stdout : null;
    }, 'the clipboard to be masked', 10000);
    assert.match(masked, /^请联系电话\[手机号\d+\]$/);
    await until(() => monitor.out().includes('已脱敏 1 处，直接粘贴给 AI'), 'the Notify call', 5000);
    const call = monitor.out();
    assert.match(call, /member=Notify/);
    assert.ok(call.includes('string "澜栖文鉴"'), call);
  } catch (e) {
    e.message += `\n--- application output ---\n${app.out()}\n--- bus ---\n${monitor.out()}`;
    throw e;
  } finally {
    await app.stop();
    await monitor.stop();
  }
});

test('a second start hands its file to the running window and ends', async () => {
  const id = 'app.varlo.e2e.instance';
  const first = startProcess([DESKTOP, '--instance-id', id, '--test-bridge'], home.env);
  try {
    await windowId();
    // The page has started once it asked for a pending file (there is none yet).
    await until(() => first.out().includes('bridge take_pending_file {"ok":null}'), 'the page to start');
    const file = path.join(home.dir, '第二次 打开.txt');
    await fs.writeFile(file, '乙方：李四\n');
    const second = await run(DESKTOP, ['--instance-id', id, '--', file], { env: { ...process.env, ...home.env }, timeout: 15000 });
    assert.equal(second.stdout, '');
    // The running page hears "open-file" and takes the path.
    const answered = `bridge take_pending_file {"ok":${JSON.stringify(file)}}`;
    await until(() => first.out().includes(answered), 'the running page to take the handed-over file');
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^澜栖文鉴$']);
    assert.equal(stdout.trim().split('\n').length, 1, 'still one window');
  } catch (e) {
    e.message += `\n--- first instance ---\n${first.out()}`;
    throw e;
  } finally {
    await first.stop();
  }
});
