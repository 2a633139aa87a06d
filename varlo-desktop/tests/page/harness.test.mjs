// The harness itself: every page test relies on it to notice what a user would not, so each
// kind of fault it promises to catch is provoked here once.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openApp, assertClean } from './harness.mjs';

test('the harness catches policy violations, page errors, bad calls and stray page-error reports', async () => {
  const app = await openApp({ storage: { 'varlo.skipVersion': '0.9.3' } });
  try {
    assertClean(app);
    assert.equal(await app.page.evaluate(() => localStorage.getItem('varlo.skipVersion')), '0.9.3');
    const caught = (pattern) => app.faults.some((f) => pattern.test(f));

    const cases = [
      ['an inline handler', /content security policy: script-src-attr/, () => {
        const b = document.createElement('button');
        b.setAttribute('onclick', 'window.__ran = 1');
        document.body.append(b);
        b.click();
      }],
      ['an inline script', /content security policy: script-src-elem/, () => {
        const s = document.createElement('script');
        s.textContent = 'window.__ran = 2';
        document.body.append(s);
      }],
      ['eval', /content security policy: script-src/, () => {
        try { window.eval('1'); } catch { /* refused */ }
      }],
      ['an image from elsewhere', /content security policy: img-src|request outside the page's files/, () => {
        const i = document.createElement('img');
        i.src = 'https://elsewhere.test/x.png';
        document.body.append(i);
      }],
      ['an error thrown by a timer', /page error in a timer: Error: boom/, () => {
        setTimeout(() => { throw new Error('boom'); }, 0);
      }],
      ['an error thrown by a handler', /page error: bang/, () => {
        const b = document.createElement('button');
        b.addEventListener('click', () => { throw new Error('bang'); });
        document.body.append(b);
        b.dispatchEvent(new MouseEvent('click'));
      }],
      ['an unknown command', /unknown command "restore"/, () => {
        window.varloHost.invoke('restore', { text: '' }).catch(() => {});
      }],
      ['a misspelt argument key', /"batch_start" called with .*outdir/, () => {
        window.varloHost.invoke('batch_start', { files: [], outdir: '' }).catch(() => {});
      }],
    ];
    for (const [what, pattern, provoke] of cases) {
      await app.page.evaluate(provoke);
      await app.tick(10);
      assert.ok(caught(pattern), `${what} was not caught: ${JSON.stringify(app.faults)}`);
    }
    assert.equal(await app.page.evaluate(() => window.__ran), undefined);
    assert.throws(() => assertClean(app), /page faults/);
    app.takeClientErrors();   // the page reported the handler's error itself

    // A command's message that nobody caught is expected, not a fault.
    app.faults = [];
    app.answer('reveal', () => { throw '文件不存在'; });
    await app.page.evaluate(() => { window.varloHost.invoke('reveal', { path: '/x' }); });
    await app.tick(10);
    assert.deepEqual(app.faults, []);

    // A page-error report fails the test unless the test takes it.
    await app.page.evaluate(() => window.dispatchEvent(new ErrorEvent('error', { message: 'oops', filename: 'main.js', lineno: 1, colno: 1 })));
    await app.settle();
    assert.throws(() => assertClean(app), /unexpected log_client_error/);
    assert.deepEqual(app.takeClientErrors(), ['oops @ main.js:1:1']);
    assertClean(app);
  } finally {
    await app.context.close();
  }
});
