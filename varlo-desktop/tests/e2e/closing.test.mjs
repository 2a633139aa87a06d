// Closing the window while a batch works through a large file ends the process within seconds;
// a second instance started meanwhile, which could not have Ctrl+Alt+Z then, gets it once the
// first one has gone and its window is activated, and the key works.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { DESKTOP, Session, TITLE, freshHome, run, startProcess, until } from './harness.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));

// Gone, or a zombie its parent (the WebDriver) has not reaped yet.
async function ended(pid) {
  try {
    const stat = await fs.readFile(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return true;
  }
}

async function windowOf(pid) {
  const { stdout } = await run('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', `^${TITLE}$`]);
  return stdout.trim().split('\n')[0] || null;
}

async function setClipboard(text) {
  const child = spawn('xclip', ['-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'], detached: true });
  child.stdin.end(text);
  child.unref();
  await until(async () => (await run('xclip', ['-o', '-selection', 'clipboard'])).stdout === text, 'xclip to hold the text', 5000);
}

test('a window closed during a batch ends its process, and the shortcut passes to the next instance', async () => {
  const first = await freshHome();
  const second = await freshHome();
  const big = path.join(first.dir, '大文件.txt');
  const lines = [];
  // Large enough that detection on many processors is still under way when the window closes.
  for (let i = 0; i < 120000; i += 1) lines.push(`第${i}行：联系人张伟，电话13912345678，住在北京市朝阳区建国路${i}号。`);
  await fs.writeFile(big, lines.join('\n'));

  const s = await Session.start({ env: first.env });
  let other;
  try {
    // The entity model's windows are where a large text spends its time.
    await until(async () => (await s.invoke('status')).ok?.model_ready, 'the entity model to load', 60000);
    const firstWindow = await until(async () => {
      const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${TITLE}$`]);
      return stdout.trim().split('\n')[0] || null;
    }, 'the first window');
    const firstPid = Number((await run('xdotool', ['getwindowpid', firstWindow])).stdout.trim());
    const started = await s.invoke('batch_start', { files: [{ path: big, rel: '' }], outDir: null });
    assert.deepEqual(started, { ok: null });

    other = startProcess([DESKTOP, '--instance-id', 'app.varlo.e2e.closing', '--test-bridge'], second.env);
    const otherWindow = await until(() => windowOf(other.child.pid), 'the second window');
    // The first instance holds the keys: the second lists none, so its page advertises none.
    await until(() => other.out().includes('bridge status '), 'the second page to ask for its status');
    assert.match(other.out(), /快捷键注册失败: Ctrl\+Alt\+Z/);
    assert.match(other.out(), /bridge status \{"ok":\{[^}]*"shortcuts":\[\]/);

    await run('/usr/bin/python3', [path.join(HERE, 'close-window.py'), firstWindow]);
    const closedAt = Date.now();
    await until(() => ended(firstPid), 'the first instance to end after its window closed', 5000);
    console.log(`first instance ended ${Date.now() - closedAt} ms after its window was closed`);
    const copies = (await fs.readdir(first.dir)).filter((n) => n.includes('（脱敏）'));
    assert.deepEqual(copies, [], 'the file under way was stopped, not finished');

    // Coming back to the second window tries the keys again: focus leaves it (for the root
    // window: the test display has no other) and returns.
    const root = (await run('xwininfo', ['-root'])).stdout.match(/Window id: (0x[0-9a-f]+)/)[1];
    await run('xdotool', ['windowfocus', root]);
    await run('xdotool', ['windowfocus', '--sync', otherWindow]);
    await until(() => other.out().includes('快捷键已注册: Ctrl+Alt+Z'), 'the second instance to register Ctrl+Alt+Z');
    await setClipboard('请联系电话13912345678');
    await run('xdotool', ['key', '--clearmodifiers', 'ctrl+alt+z']);
    const masked = await until(async () => {
      const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard']);
      return stdout !== '请联系电话13912345678' ? stdout : null;
    }, 'the clipboard to be masked by the second instance', 10000);
    assert.match(masked, /^请联系电话\[手机号\d+\]$/);
  } catch (e) {
    e.message += `\n--- first instance ---\n${s.output()}\n--- second instance ---\n${other?.out() ?? ''}`;
    throw e;
  } finally {
    await s.stop();
    if (other) await other.stop();
    await first.remove();
    await second.remove();
  }
});
